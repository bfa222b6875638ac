// The resume record's file: its one-line format, which bytes count as a
// record, and the replacement of the file in one step on both systems.
#include "localfiles/resume_file.h"
#include "localfiles/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/test_support.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantle::testing {
namespace {

namespace fs = std::filesystem;

// The exact bytes for {"Sim1|NQM26", 3, "SC:Sim1:702:3"}: no spaces, a line feed at the end, and
// no "settled" member because that record is not settled. The file tests below compare whole
// contents with it.
constexpr const char* kRecordText =
    "{\"binding\":\"Sim1|NQM26\",\"index\":3,\"fill_id\":\"SC:Sim1:702:3\"}\n";

TEST(ResumeRecordFormat, IsOneLineOfJsonWithTheTextsEscaped) {
  EXPECT_EQ(FormatResumeRecord({"Sim1|NQM26", 3, "SC:Sim1:702:3"}), kRecordText);
  EXPECT_EQ(
      FormatResumeRecord({"a\"b\\c|\x01\n\xE2\x80\x94", 2147483647, ""}),
      "{\"binding\":\"a\\\"b\\\\c|\\u0001\\n\xE2\x80\x94\",\"index\":2147483647,\"fill_id\":\"\"}\n");
}

TEST(ResumeRecordFormat, NamesTheLastSettledFillWithAMemberOfItsOwn) {
  // "settled" is written when it is true and left out when it is false, so a record without the
  // member reads back as not settled.
  constexpr const char* kSettledText =
      "{\"binding\":\"Sim1|NQM26\",\"index\":5,\"fill_id\":\"SC:Sim1:705:5\",\"settled\":true}\n";
  EXPECT_EQ(FormatResumeRecord({"Sim1|NQM26", 5, "SC:Sim1:705:5", true}), kSettledText);
  const std::optional<ResumeRecord> settled = ParseResumeRecord(kSettledText);
  ASSERT_TRUE(settled.has_value());
  EXPECT_TRUE(settled->settled);
  EXPECT_EQ(settled->index, 5);
  EXPECT_EQ(settled->fill_id, "SC:Sim1:705:5");
  // The form of 2.0.0 keeps its meaning: the first fill not yet settled.
  const std::optional<ResumeRecord> waiting = ParseResumeRecord(kRecordText);
  ASSERT_TRUE(waiting.has_value());
  EXPECT_FALSE(waiting->settled);
}

TEST(ResumeRecordFormat, ReadsBackWhatItWritesByteForByte) {
  // All 256 byte values, NUL and bytes that are no valid UTF-8 among them: a text must come back
  // unchanged whatever it holds, not just when it is proper UTF-8.
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte.push_back(static_cast<char>(byte));
  const ResumeRecord records[] = {
      {"Sim1|NQM26", 0, "SC:Sim1:0:0"},
      {every_byte, 2147483647, every_byte},
      {"|", 17, "E-12345"},
      {"Sim1|NQM26", 0, "SC:Sim1:0:0", true},
      {every_byte, 2147483647, every_byte, true},
  };
  for (const ResumeRecord& record : records) {
    const std::optional<ResumeRecord> read = ParseResumeRecord(FormatResumeRecord(record));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->binding, record.binding);
    EXPECT_EQ(read->index, record.index);
    EXPECT_EQ(read->fill_id, record.fill_id);
    EXPECT_EQ(read->settled, record.settled);
  }
}

TEST(ResumeRecordFormat, AnythingElseIsNoRecord) {
  const std::string record = kRecordText;
  // The parser takes the writer's own form and little else: members in the written order, no
  // spaces between them, no escape the writer would not use, "settled" with no value but true.
  // 2147483648 is one more than a 32-bit index holds. The bytes with NULs need their length of 7
  // given, or the string would end at the first NUL, and the literal is split so that \x7F does
  // not take the E as a further hex digit.
  const std::string cases[] = {
      "",
      record.substr(0, 30),                                                         // cut short
      record + "x",                                                                 // more after it
      record + record,                                                              // twice
      "{\"binding\":\"Sim1|NQM26\",\"index\":03,\"fill_id\":\"SC:Sim1:702:3\"}\n",  // leading zero
      "{\"binding\":\"Sim1|NQM26\",\"index\":-1,\"fill_id\":\"SC:Sim1:702:3\"}\n",
      "{\"binding\":\"Sim1|NQM26\",\"index\":2147483648,\"fill_id\":\"SC:Sim1:702:3\"}\n",
      "{\"binding\":\"Sim1|NQM26\",\"index\":99999999999999999999,\"fill_id\":\"x\"}\n",
      "{\"binding\":\"Sim1|NQM26\", \"index\":3,\"fill_id\":\"SC:Sim1:702:3\"}\n",
      "{\"index\":3,\"binding\":\"Sim1|NQM26\",\"fill_id\":\"SC:Sim1:702:3\"}\n",
      "{\"binding\":\"Sim1\\/NQM26\",\"index\":3,\"fill_id\":\"x\"}\n",  // an escape the writer never uses
      "{\"binding\":\"Sim1\\u0041\",\"index\":3,\"fill_id\":\"x\"}\n",
      "{\"binding\":\"Sim1\\u00\",\"index\":3,\"fill_id\":\"x\"}\n",
      "{\"binding\":\"Sim1\\",                                       // ends inside an escape
      "{\"binding\":\"Sim1\x01\",\"index\":3,\"fill_id\":\"x\"}\n",  // a control byte unescaped
      std::string("\0\0\0\x7F"
                  "ELF",
                  7),
      "\xEF\xBB\xBF" + record,  // a byte-order mark
      "{\"binding\":\"Sim1|NQM26\",\"index\":3,\"fill_id\":\"x\",\"settled\":false}\n",
      "{\"binding\":\"Sim1|NQM26\",\"index\":3,\"fill_id\":\"x\",\"settled\":1}\n",
      "{\"binding\":\"Sim1|NQM26\",\"index\":3,\"fill_id\":\"x\",\"settled\":true}\n}\n",
      "{\"binding\":\"Sim1|NQM26\",\"index\":3,\"fill_id\":\"x\"}\n,\"settled\":true}\n",
      "{\"binding\":\"Sim1|NQM26\",\"settled\":true,\"index\":3,\"fill_id\":\"x\"}\n",
  };
  for (const std::string& bytes : cases)
    EXPECT_FALSE(ParseResumeRecord(bytes).has_value()) << bytes;
}

// A record as this version writes it: the fill named by what it is.
ResumeRecord DescribedRecord(bool settled) {
  // After the settled flag come the fill's identifier, account, order, time, side, quantity and
  // price. Quantity and price are texts, so they are compared and written back without rounding.
  // The last 1 is the record's own count, alike.
  return {"Sim1|NQM26",
          5,
          "SC:Sim1:705:5",
          settled,
          FillDescription{"", "Sim1", 705, 3982812345000000, 2, "1", "18268.5"},
          1};
}

TEST(ResumeRecordFormat, NamesTheFillByWhatItIs) {
  // "alike" is a field of the record but is written as the last member inside the "fill" object.
  EXPECT_EQ(
      FormatResumeRecord(DescribedRecord(true)),
      "{\"binding\":\"Sim1|NQM26\",\"index\":5,\"fill_id\":\"SC:Sim1:705:5\",\"settled\":true,"
      "\"fill\":{\"identifier\":\"\",\"account\":\"Sim1\",\"order\":705,\"time\":3982812345000000,"
      "\"side\":2,\"quantity\":\"1\",\"price\":\"18268.5\",\"alike\":1}}\n");
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte.push_back(static_cast<char>(byte));
  ResumeRecord extreme = DescribedRecord(false);
  // The lowest 32-bit order and the lowest 64-bit time. Both are written as a subtraction because
  // C++ has no negative literals: 2147483648 alone would not be an int, and 9223372036854775808
  // fits no signed 64-bit type. A side of -7 and the texts "-nan" and "1e+300" must come back too:
  // the format carries these values and does not judge them.
  extreme.fill = FillDescription{every_byte, every_byte, -2147483647 - 1, -9223372036854775807 - 1,
                                 -7,         "-nan",     "1e+300"};
  extreme.alike = 2147483647;
  for (const ResumeRecord& record : {DescribedRecord(true), DescribedRecord(false), extreme}) {
    const std::optional<ResumeRecord> read = ParseResumeRecord(FormatResumeRecord(record));
    ASSERT_TRUE(read.has_value()) << FormatResumeRecord(record);
    EXPECT_EQ(read->settled, record.settled);
    EXPECT_EQ(read->fill, record.fill);
    EXPECT_EQ(read->alike, record.alike);
    // Formatting the record again also covers the members not compared by name above: binding,
    // index and fill_id.
    EXPECT_EQ(FormatResumeRecord(*read), FormatResumeRecord(record));
  }
  const std::string text = FormatResumeRecord(DescribedRecord(false));
  // The first case loses both closing braces: the text ends in "}}" and a line feed, three bytes,
  // and gets back just the line feed. The order and the time are each one above their type's
  // largest value. A negative "alike" is refused, although a negative order or time is read.
  const std::string damaged[] = {
      text.substr(0, text.size() - 3) + "\n",  // cut inside the fill
      text.substr(0, text.find("\"alike\"")) + "\"alike\":-1}}\n",
      text.substr(0, text.find("\"order\"")) + "\"order\":2147483648" +
          text.substr(text.find(",\"time\"")),
      text.substr(0, text.find("\"time\"")) + "\"time\":9223372036854775808" +
          text.substr(text.find(",\"side\"")),
      text.substr(0, text.find(",\"fill\"")) + ",\"fill\":{}}\n",
  };
  // Damage inside the fill makes the whole text no record; the parser does not fall back to the
  // members before it.
  for (const std::string& bytes : damaged) {
    EXPECT_FALSE(ParseResumeRecord(bytes).has_value()) << bytes;
  }
}

TEST(ResumeRecordFormat, ReadsARecordWhateverItsLineEnds) {
  // All four forms are tried, since the text before the closing brace differs with "settled" and
  // with the fill.
  for (const bool settled : {false, true}) {
    for (const bool described : {false, true}) {
      ResumeRecord record = DescribedRecord(settled);
      if (!described) record.fill.reset();
      std::string line = FormatResumeRecord(record);
      // Takes off the writer's line feed, so that the loop can put other line ends, or none, in
      // its place.
      line.pop_back();
      for (const std::string& bytes :
           {line, line + "\r\n", line + "\n\n", "\r\n" + line + "\r\n\r\n", " \t" + line + " \n",
            line + "\r"}) {
        const std::optional<ResumeRecord> read = ParseResumeRecord(bytes);
        ASSERT_TRUE(read.has_value()) << bytes;
        // Blanks around the record leave no trace: written again, it ends in one line feed.
        EXPECT_EQ(FormatResumeRecord(*read), line + "\n");
      }
      // Blanks may follow a record, other bytes may not, nor may a second record on the next line.
      EXPECT_FALSE(ParseResumeRecord(line + "\nx").has_value());
      EXPECT_FALSE(ParseResumeRecord(line + "\n" + line).has_value());
    }
  }
}

TEST(ResumeRecordFile, LiesBesideTheLogFolderNamedByTheBindingAndTheAccountFilter) {
  // With both texts empty one NUL byte is still hashed: it is the separator between binding and
  // filter.
  EXPECT_EQ(ResumeRecordHash("", ""), 0xaf63bd4c8601b7dfull) << "FNV-1a of one NUL byte";
  EXPECT_EQ(ResumeFileName("Sim1|NQM26", ""), "sierrachart-7ef3dd06ff0b6a8d.json");
  // In djb2 the pairs "im" and "jL" weigh the same: 33 * 105 + 109 = 3574 = 33 * 106 + 76. The
  // last two pairs both join to "Sim1|NQM26S" when nothing stands between binding and filter.
  // "Sim1" and "sim1" show that the case of the filter counts.
  struct Pair {
    const char* binding;
    const char* filter;
  };
  // Bindings whose djb2 hashes are equal, the same binding with other
  // filters, and texts that only a separator tells apart.
  const Pair pairs[] = {{"Sim1|NQM26", ""},     {"SjL1|NQM26", ""},  {"Sim1|NQM26", "Sim1"},
                        {"Sim1|NQM26", "sim1"}, {"Sim1|NQM26S", ""}, {"Sim1|NQM2", "6S"}};
  std::vector<std::string> names;
  for (const Pair& pair : pairs) names.push_back(ResumeFileName(pair.binding, pair.filter));
  // Sorting puts equal names side by side, so adjacent_find reaches the end exactly when all names
  // differ.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());

  const TempDir dir;
  EXPECT_EQ(ResumeFilePath(dir.path(), "sierrachart-3338889551.json"),
            dir.Child("Vantle/resume/sierrachart-3338889551.json"));
}

class ResumeFileTest : public ::testing::Test {
 protected:
  ResumeFileTest() : path_(ResumeFilePath(dir_.path(), "sierrachart-3338889551.json")) {}

  // The names in the record's folder: a replacement leaves no new file
  // behind.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(fs::path(FolderOf(path_)), error)) {
      names.push_back(Utf8FromNative(entry.path().filename().native()));
    }
    return names;
  }

  // Must stay declared before path_: members are initialized in this order, and path_ is built
  // from the folder's path.
  TempDir dir_;
  SystemPlatform os_;
  NativeString path_;
};

TEST_F(ResumeFileTest, WritesReplacesAndReadsTheRecord) {
  EXPECT_EQ(ReadResumeFile(os_, path_).state, ResumeFileState::absent) << "no folder yet";
  // The write makes the missing folders itself; the next one replaces a record that is already
  // there.
  EXPECT_TRUE(WriteResumeFile(os_, path_, kRecordText));
  EXPECT_EQ(ReadFileBytes(path_), kRecordText);
  EXPECT_TRUE(WriteResumeFile(os_, path_, FormatResumeRecord({"Sim1|NQM26", 4, "SC:Sim1:703:4"})));
  const ResumeFileContent read = ReadResumeFile(os_, path_);
  ASSERT_EQ(read.state, ResumeFileState::present);
  EXPECT_EQ(read.record.index, 4);
  EXPECT_EQ(read.record.fill_id, "SC:Sim1:703:4");
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"sierrachart-3338889551.json"});
}

TEST_F(ResumeFileTest, ReadsAnEmptyHugeOrDamagedFileAsUnusable) {
  ASSERT_TRUE(WriteFileBytes(path_, ""));
  EXPECT_EQ(ReadResumeFile(os_, path_).state, ResumeFileState::unusable)
      << "the study writes no empty record: one is damaged";
  ASSERT_TRUE(WriteFileBytes(path_, std::string(kRecordText).substr(0, 20)));
  EXPECT_EQ(ReadResumeFile(os_, path_).state, ResumeFileState::unusable);
  // This is a well-formed record. The identifier alone is as long as the limit, so the text around
  // it takes the file past it, and size is the one reason to refuse it.
  const std::string long_id(kResumeRecordReadLimit, 'x');
  ASSERT_TRUE(WriteFileBytes(path_, FormatResumeRecord({"Sim1|NQM26", 3, long_id})));
  EXPECT_EQ(ReadResumeFile(os_, path_).state, ResumeFileState::unusable) << "beyond the read limit";
  ASSERT_TRUE(WriteFileBytes(path_, std::string(1024 * 1024, '{')));
  EXPECT_EQ(ReadResumeFile(os_, path_).state, ResumeFileState::unusable);
}

TEST_F(ResumeFileTest, AFolderInTheRecordsPlaceIsNeitherReadNorReplaced) {
  std::error_code error;
  // Makes a folder at the record's own path, not just the folders above it. It reads as absent,
  // not as unusable.
  fs::create_directories(fs::path(path_), error);
  EXPECT_EQ(ReadResumeFile(os_, path_).state, ResumeFileState::absent);
  EXPECT_FALSE(WriteResumeFile(os_, path_, kRecordText));
  EXPECT_TRUE(fs::is_directory(fs::path(path_)));
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"sierrachart-3338889551.json"})
      << "the new file is gone again";
}

TEST_F(ResumeFileTest, AReaderThatHasTheRecordOpenSeesOneWholeRecordWhateverTheReplacementDoes) {
  ASSERT_TRUE(WriteResumeFile(os_, path_, kRecordText));
  const std::string next = FormatResumeRecord({"Sim1|NQM26", 4, "SC:Sim1:703:4"});
#ifdef _WIN32
  // A reader opens the record as ReadWholeFile does, sharing read, write and
  // delete. Windows still refuses to rename a file over one that is open, so
  // the replacement fails and is made again at the next change.
  HANDLE reader = CreateFileW(path_.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  const bool replaced = os_.ReplaceWholeFile(path_, next);
  CloseHandle(reader);
  // Either outcome passes, but the contents must agree with what the call returned: the new record
  // after true, the old one after false.
  EXPECT_EQ(ReadFileBytes(path_), replaced ? next : std::string(kRecordText));
  EXPECT_TRUE(os_.ReplaceWholeFile(path_, next)) << "once the reader is done";
#else
  // POSIX renames over an open file; the reader keeps reading the old one.
  const int reader = ::open(path_.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(os_.ReplaceWholeFile(path_, next));
  char old_bytes[256];
  // The descriptor was opened before the rename and stays with the old file, which keeps its bytes
  // until it is closed. The record has 61 bytes, so the buffer holds all of it.
  const ssize_t got = ::read(reader, old_bytes, sizeof old_bytes);
  ::close(reader);
  // A failed read gives -1; it becomes an empty text that fails the comparison, not a huge length.
  EXPECT_EQ(std::string(old_bytes, got > 0 ? static_cast<size_t>(got) : 0), kRecordText);
#endif
  EXPECT_EQ(ReadFileBytes(path_), next);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"sierrachart-3338889551.json"});
}

#ifdef _WIN32
TEST_F(ResumeFileTest, AReplacementThatWindowsRefusesLeavesTheOldRecordWholeAndNoNewFile) {
  // Another process holding the record open without FILE_SHARE_DELETE makes
  // Windows refuse the replacement (Wine may allow it). Either way a reader
  // finds one whole record, and the new file does not stay behind.
  ASSERT_TRUE(WriteResumeFile(os_, path_, kRecordText));
  HANDLE holder = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const std::string next = FormatResumeRecord({"Sim1|NQM26", 4, "SC:Sim1:703:4"});
  const bool replaced = os_.ReplaceWholeFile(path_, next);
  CloseHandle(holder);
  EXPECT_EQ(ReadFileBytes(path_), replaced ? next : std::string(kRecordText));
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"sierrachart-3338889551.json"});

  // A read-only record is refused on every implementation.
  ASSERT_TRUE(SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_READONLY));
  const bool replaced_read_only = os_.ReplaceWholeFile(path_, next);
  // Windows does not delete a read-only file, so the attribute comes off again before the test
  // ends.
  SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!replaced_read_only) {
    EXPECT_EQ(ReadFileBytes(path_), kRecordText);
  }
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"sierrachart-3338889551.json"});
}
#else
TEST_F(ResumeFileTest, APipeOrALinkInTheNewFilesPlaceIsNotWrittenAndDoesNotBlock) {
  ASSERT_TRUE(WriteResumeFile(os_, path_, kRecordText));
  // The name ReplaceWholeFile uses for its new file, built from this process and this thread. The
  // call must therefore run on the test's own thread, or the pipe and the link would not be in its
  // way.
  const NativeString replacement = ReplacementFileName(path_, static_cast<uint64_t>(::getpid()),
                                                       static_cast<uint64_t>(::pthread_self()));
  ASSERT_EQ(::mkfifo(replacement.c_str(), 0600), 0);
  EXPECT_FALSE(os_.ReplaceWholeFile(path_, "new"));  // returns at once: no reader is waited for
  ::unlink(replacement.c_str());

  // Were the link followed, the new record would land in this file, so its contents show whether
  // that happened.
  const NativeString target = dir_.Child("elsewhere.txt");
  ASSERT_TRUE(WriteFileBytes(target, "untouched"));
  ASSERT_EQ(::symlink(target.c_str(), replacement.c_str()), 0);
  EXPECT_FALSE(os_.ReplaceWholeFile(path_, "new"));
  EXPECT_EQ(ReadFileBytes(target), "untouched");
  ::unlink(replacement.c_str());
  // Neither refusal touched the record that was there before.
  EXPECT_EQ(ReadFileBytes(path_), kRecordText);

  ASSERT_EQ(::unlink(path_.c_str()), 0);
  // Opening a pipe to read normally waits for a writer, and none comes here: a read that waited
  // would hang the test.
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  EXPECT_EQ(ReadResumeFile(os_, path_).state, ResumeFileState::absent)
      << "a pipe is no record, and no wait";
}
#endif

TEST(ReplacementFileName, AddsProcessAndThreadToThePath) {
  EXPECT_EQ(ReplacementFileName(VANTLE_NATIVE("a.json"), 4242, 7),
            VANTLE_NATIVE("a.json.4242-7.tmp"));
  // The largest 64-bit thread number appears in full, neither cut to 32 bits nor written as
  // negative.
  EXPECT_EQ(ReplacementFileName(VANTLE_NATIVE("x"), 0, 18446744073709551615u),
            VANTLE_NATIVE("x.0-18446744073709551615.tmp"));
}

}  // namespace
}  // namespace vantle::testing
