// How lines go into the log file, on a file system in memory: a full disk,
// a turn that another writer holds, a move aside that is refused. The same
// steps run on every system (the real files: diagnostic_log_test.cpp).
#include "localfiles/log_append.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vantle::testing {
namespace {

// Files as byte strings, a disk of a given room, and a turn that another
// writer may hold.
class FakeFiles final : public Platform {
 public:
  std::optional<NativeString> LocalAppData() const override { return std::nullopt; }
  std::optional<std::string> ReadWholeFile(const NativeString&, std::size_t) const override {
    return std::nullopt;
  }
  void CreateFolders(const NativeString&) const override {}
  bool ReplaceWholeFile(const NativeString&, std::string_view) const override { return false; }
  int64_t UtcSecondsNow() const override { return 1773585005; }  // 2026-03-15T14:30:05Z
  void Pause(int64_t microseconds) const override {
    ++pauses;
    paused += microseconds;
  }
  bool AppendsWritesWhole() const override { return appends_whole; }
  std::unique_ptr<AppendFile> OpenForAppend(const NativeString& path) const override;

  mutable std::map<NativeString, std::string> files;
  mutable std::size_t room = SIZE_MAX;  // bytes that the disk takes yet
  bool turn_busy = false;               // another writer holds the turn
  mutable int busy_tries = 0;           // ... or holds it for this many tries more
  bool appends_whole = false;           // a write goes in whole without the turn too
  bool rename_refused = false;
  NativeString unopenable;  // a path that cannot be opened
  mutable int opens = 0;
  mutable int writes = 0;
  mutable int tries = 0;  // tries at the turn
  mutable int pauses = 0;
  mutable int64_t paused = 0;
};

class FakeFile final : public AppendFile {
 public:
  FakeFile(const FakeFiles& os, NativeString path) : os_(os), path_(std::move(path)) {}
  Turn TryTakeTurn() override {
    ++os_.tries;
    if (os_.busy_tries > 0) {
      --os_.busy_tries;
      return Turn::kBusy;
    }
    return os_.turn_busy ? Turn::kBusy : Turn::kTaken;
  }
  void ReleaseTurn() override {}
  uint64_t Size() const override { return bytes().size(); }
  bool EndsWithLineFeed() const override { return bytes().empty() || bytes().back() == '\n'; }
  std::size_t Append(std::string_view data) override {
    ++os_.writes;
    const std::size_t taken = std::min(data.size(), os_.room);
    os_.room -= taken;
    bytes() += data.substr(0, taken);
    return taken;
  }
  Rename RenameIfStillAt(const NativeString& path, const NativeString& older_path) override {
    if (os_.rename_refused) return Rename::kRefused;
    os_.files[older_path] = std::move(os_.files[path]);
    os_.files.erase(path);
    return Rename::kRenamed;
  }
  bool LostItsName() const override { return false; }

 private:
  std::string& bytes() const { return os_.files[path_]; }
  const FakeFiles& os_;
  NativeString path_;
};

std::unique_ptr<AppendFile> FakeFiles::OpenForAppend(const NativeString& path) const {
  ++opens;
  if (path == unopenable) return nullptr;
  return std::make_unique<FakeFile>(*this, path);
}

constexpr std::string_view kTime = "2026-03-15T14:30:05Z  ";

std::string Line(std::string_view text) { return std::string(kTime) + std::string(text) + "\n"; }

class LogAppend : public ::testing::Test {
 protected:
  void Append(std::string_view line) { AppendToLog(os_, files_, memory_, line); }
  std::string& Log() { return os_.files[files_.path]; }

  FakeFiles os_;
  LogFiles files_{VANTLE_NATIVE("log"), VANTLE_NATIVE("log.1"), 1u << 20};
  LogMemory memory_;
};

// A 60 KB line on a disk that takes 12,162 bytes of it: once there is room
// again the next line starts on a line of its own, after the count.
TEST_F(LogAppend, ALineCutByAFullDiskIsCountedAndTheNextStartsOnALineOfItsOwn) {
  Append(Line("Vantle: before"));
  const std::string cut = Line("Vantle: " + std::string(60000, 'r'));
  os_.room = 12162;
  Append(cut);
  EXPECT_EQ(Log(), Line("Vantle: before") + cut.substr(0, 12162));
  Append(Line("Vantle: lost too"));  // no room at all: kept
  EXPECT_TRUE(memory_.waiting);

  os_.room = SIZE_MAX;
  Append(Line("Vantle: initialized"));
  EXPECT_EQ(Log(), Line("Vantle: before") + cut.substr(0, 12162) + "\n" +
                       Line(DroppedLinesText(1)) + Line("Vantle: lost too") +
                       Line("Vantle: initialized"));
  EXPECT_FALSE(memory_.waiting);
}

// The write that fills the disk ends between two lines: the lines after it
// are kept whole, nothing is counted, and they follow on a later call.
TEST_F(LogAppend, LinesAfterAFullDiskAreKeptWhole) {
  os_.turn_busy = true;
  Append(Line("Vantle: one"));
  Append(Line("Vantle: two"));
  os_.turn_busy = false;
  os_.room = Line("Vantle: one").size();
  Append(Line("Vantle: three"));
  EXPECT_EQ(Log(), Line("Vantle: one"));
  EXPECT_EQ(memory_.dropped, 0u);
  os_.room = SIZE_MAX;
  WriteKeptLines(os_, files_, memory_);
  EXPECT_EQ(Log(), Line("Vantle: one") + Line("Vantle: two") + Line("Vantle: three"));
}

// Without the turn nothing is written; what is kept is bounded, the rest
// counted, and all of it goes in with one write once the turn is free.
TEST_F(LogAppend, KeptLinesAreBoundedAndTheRestCounted) {
  os_.turn_busy = true;
  const std::string line = Line("Vantle: " + std::string(1000, 'k'));
  const std::size_t fits = kKeptLogBytes / line.size();
  for (std::size_t i = 0; i < fits + 5; ++i) Append(line);
  EXPECT_EQ(os_.writes, 0);
  EXPECT_EQ(os_.tries, static_cast<int>(fits + 5) * kTurnAttempts);
  EXPECT_EQ(os_.pauses, static_cast<int>(fits + 5) * (kTurnAttempts - 1));
  // About 2 ms for each line, neither a fraction of that (another writer's
  // append would outlast it) nor more (the chart waits).
  EXPECT_GE(os_.paused, static_cast<int64_t>(fits + 5) * 1500);
  EXPECT_LE(os_.paused, static_cast<int64_t>(fits + 5) * 2500);
  EXPECT_EQ(memory_.kept.size(), fits * line.size());
  EXPECT_EQ(memory_.dropped, 5u);

  os_.turn_busy = false;
  Append(Line("Vantle: free"));
  EXPECT_EQ(os_.writes, 1);
  std::string expected = Line(DroppedLinesText(5));
  for (std::size_t i = 0; i < fits; ++i) expected += line;
  EXPECT_EQ(Log(), expected + Line("Vantle: free"));
  EXPECT_TRUE(memory_.kept.empty());
  EXPECT_FALSE(memory_.waiting);

  const int opens = os_.opens;
  WriteKeptLines(os_, files_, memory_);
  EXPECT_EQ(os_.opens, opens) << "nothing waits: not even an open";
}

// A later call tries the turn once, without a pause; a file that cannot be
// opened at all turns the kept lines into the count, so that later calls
// stop trying it.
TEST_F(LogAppend, LaterCallsTryTheTurnOnceAndGiveUpOnAFileThatCannotBeOpened) {
  os_.turn_busy = true;
  Append(Line("Vantle: one"));
  const int tries = os_.tries;
  const int pauses = os_.pauses;
  WriteKeptLines(os_, files_, memory_);
  EXPECT_EQ(os_.tries, tries + 1);
  EXPECT_EQ(os_.pauses, pauses);
  EXPECT_TRUE(memory_.waiting);

  LogFiles nowhere = files_;
  nowhere.path = VANTLE_NATIVE("folder-in-the-way");
  os_.unopenable = nowhere.path;
  WriteKeptLines(os_, nowhere, memory_);
  EXPECT_FALSE(memory_.waiting);
  EXPECT_EQ(memory_.dropped, 1u);
  const int opens = os_.opens;
  WriteKeptLines(os_, nowhere, memory_);
  EXPECT_EQ(os_.opens, opens) << "a count alone waits for the next line";

  os_.turn_busy = false;
  Append(Line("Vantle: two"));
  EXPECT_EQ(Log(), Line(DroppedLinesText(1)) + Line("Vantle: two"));
}

// When the study goes, the kept lines wait for the turn up to half a
// second, pausing between the tries; when it stays busy they go in without
// it where the system appends a write whole, and nowhere else.
TEST_F(LogAppend, AtTheCloseKeptLinesWaitForTheTurnUpToHalfASecond) {
  struct CloseCase {
    const char* what;
    int busy_tries;      // -1: the turn is never freed
    bool appends_whole;  // the system appends a write whole
    bool written;
    int tries;
  };
  const CloseCase cases[] = {
      {"the turn freed after 100 tries", 100, false, true, 101},
      {"the turn freed at the last try", kCloseTurnAttempts - 1, false, true, kCloseTurnAttempts},
      {"never freed, writes go in whole", -1, true, true, kCloseTurnAttempts},
      {"never freed, writes may mix", -1, false, false, kCloseTurnAttempts},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.what);
    os_ = FakeFiles{};
    memory_.kept.clear();
    os_.turn_busy = true;
    Append(Line("Vantle: one"));
    Append(Line("Vantle: two"));
    ASSERT_TRUE(memory_.waiting);
    os_.turn_busy = c.busy_tries < 0;
    os_.busy_tries = std::max(c.busy_tries, 0);
    os_.appends_whole = c.appends_whole;
    os_.tries = os_.pauses = 0;
    os_.paused = 0;

    WriteKeptLinesAtClose(os_, files_, memory_);
    EXPECT_EQ(Log(), c.written ? Line("Vantle: one") + Line("Vantle: two") : "");
    EXPECT_EQ(os_.writes, c.written ? 1 : 0) << "in one write";
    EXPECT_EQ(os_.tries, c.tries);
    EXPECT_EQ(os_.pauses, c.tries - 1);
    // Up to half a second in all, and not a fraction of it.
    const int64_t full_wait = static_cast<int64_t>(c.tries - 1) * 1000;
    EXPECT_GE(os_.paused, full_wait * 9 / 10);
    EXPECT_LE(os_.paused, full_wait * 11 / 10);
    EXPECT_LE(os_.paused, 500000);
  }
}

// At the close a count of lost lines goes in alone too: no later line will
// carry it. A writer on another thread that holds the memory is not waited
// for (at the end of a process it may have been stopped holding it).
TEST_F(LogAppend, AtTheCloseTheCountGoesInAloneAndNoThreadIsWaitedFor) {
  memory_.dropped = 3;
  {
    const std::lock_guard<std::mutex> other_thread(memory_.guard);
    std::thread closing([&] { WriteKeptLinesAtClose(os_, files_, memory_); });
    closing.join();
  }
  EXPECT_EQ(os_.opens, 0);
  WriteKeptLinesAtClose(os_, files_, memory_);
  EXPECT_EQ(Log(), Line(DroppedLinesText(3)));
  EXPECT_EQ(memory_.dropped, 0u);
}

// A refused move aside lets the file grow to twice its limit, no further.
TEST_F(LogAppend, ARefusedMoveAsideStopsTheFileAtTwiceItsLimit) {
  files_.size_limit = 100;
  os_.rename_refused = true;
  for (int i = 0; i < 30; ++i) Append(std::string(9, 'a' + i % 26) + "\n");  // 10 bytes each
  EXPECT_EQ(Log().size(), 200u);
  EXPECT_EQ(memory_.dropped, 10u);
  EXPECT_TRUE(TellRotationRefusal(memory_, [] {}));
  EXPECT_FALSE(TellRotationRefusal(memory_, [] {}));

  os_.rename_refused = false;
  Append("moved\n");
  EXPECT_EQ(os_.files[files_.older_path].size(), 200u);
  EXPECT_EQ(Log(), Line(DroppedLinesText(10)) + "moved\n");
  EXPECT_FALSE(memory_.rotation_refused);

  // A new refusal later is a new episode: told again.
  os_.rename_refused = true;
  for (int i = 0; i < 5; ++i) Append(std::string(99, 'b') + "\n");
  EXPECT_TRUE(TellRotationRefusal(memory_, [] {}));
}

TEST(DroppedLines, CountInWords) {
  EXPECT_EQ(DroppedLinesText(1),
            "Vantle: 1 line was lost from this log file before this one (the file was busy, full, "
            "or at twice its size limit and could not be moved aside).");
  EXPECT_NE(DroppedLinesText(12).find("Vantle: 12 lines were lost"), std::string::npos);
}

}  // namespace
}  // namespace vantle::testing
