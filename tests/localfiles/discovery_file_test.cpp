#include "localfiles/discovery_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace vantle::testing {
namespace {

using namespace std::string_literals;

TEST(DiscoveryFilePath, AppendsTheFilesPlaceToLocalAppDataAsItIs) {
  const std::pair<NativeString, NativeString> cases[] = {
#ifdef _WIN32
      {L"C:\\Users\\J\u00FCrgen\\AppData\\Local",
       L"C:\\Users\\J\u00FCrgen\\AppData\\Local\\Vantle\\sidecar.json"},
      {L"D:\\data\\", L"D:\\data\\\\Vantle\\sidecar.json"},
      {L"", L"\\Vantle\\sidecar.json"},
#else
      {"/home/j\xC3\xBCrgen/.local", "/home/j\xC3\xBCrgen/.local/Vantle/sidecar.json"},
      {"/data/", "/data//Vantle/sidecar.json"},
      {"", "/Vantle/sidecar.json"},
#endif
  };
  for (const auto& [local_app_data, path] : cases) {
    EXPECT_EQ(Utf8FromNative(DiscoveryFilePath(local_app_data)), Utf8FromNative(path));
  }
}

struct ScanCase {
  std::string text;
  std::string key;
  std::string value;
};

TEST(ExtractJsonString, ScansAsDescribed) {
  const std::vector<ScanCase> cases = {
      // Plain members, either order, with any white space around the colon.
      {R"({"base_url":"http://127.0.0.1:8765","token":"abc123"})", "base_url",
       "http://127.0.0.1:8765"},
      {R"({"base_url":"http://127.0.0.1:8765","token":"abc123"})", "token", "abc123"},
      {R"({"token":"abc123","base_url":"http://h:1"})", "base_url", "http://h:1"},
      {"{\r\n  \"token\" \t:\r\n\t  \"abc\"\r\n}", "token", "abc"},
      {"{\"token\"\n:\n\"abc\"}", "token", "abc"},
      // Empty or missing values.
      {R"({"token":""})", "token", ""},
      {R"({"base_url":"x"})", "token", ""},
      {"", "token", ""},
      {R"("toke")", "token", ""},
      {R"({"token")", "token", ""},  // nothing after the pattern
      {R"("token")", "token", ""},
      {R"({"token" "abc"})", "token", ""},  // no colon
      {R"({"token": 5})", "token", ""},     // no quote after the colon
      // A value that is not a string gives the next string literal after the colon.
      {R"({"token": null, "base_url": "http://h:1"})", "token", "base_url"},
      {R"({"token": 42, "x": "y"})", "token", "x"},
      {R"({"token": true, "x": "y"})", "token", "x"},
      {R"({"token": false, "x": "y"})", "token", "x"},
      {R"({"token": {"inner": "v"}})", "token", "inner"},
      {R"({"token": ["a", "b"]})", "token", "a"},
      // Whatever lies between the pattern and the colon is skipped unseen.
      {R"({"token" garbage "here" : "v"})", "token", "v"},
      // The first place where the key stands between quotes wins, a value too.
      {R"({"token":"first","token":"second"})", "token", "first"},
      {R"({"label":"token","other":"x","token":"real"})", "token", "x"},
      {R"({"name":"base_url","token":"abc"})", "base_url", "abc"},
      // Names match exactly.
      {R"({"Token":"a"})", "token", ""},
      {R"({"access_token":"a"})", "token", ""},
      {R"({"access_token":"a","token":"b"})", "token", "b"},
      {R"({"token_type":"bearer","token":"b"})", "token", "b"},
      // Escapes.
      {R"({"token":"a\"b"})", "token", "a\"b"},
      {R"({"token":"http:\/\/h:1\/"})", "token", "http://h:1/"},
      {R"({"token":"a\\b"})", "token", "a\\b"},
      {R"({"token":"\n\r\t"})", "token", "\n\r\t"},
      {R"({"token":"caf\u00e9"})", "token", "cafu00e9"},
      {R"({"token":"\b\f\x\q"})", "token", "bfxq"},
      {R"({"token":"a\\"})", "token", "a\\"},
      // No closing quote: the partial value is dropped.
      {R"({"token":"abc)", "token", ""},
      {R"({"token":"abc\)", "token", ""},
      {R"({"token":"abc\")", "token", ""},
      // Bytes pass unchanged: non-ASCII, NUL, a byte-order mark before the object.
      {"{\"token\":\"J\xC3\xBCrgen \xE2\x80\x94 \xFF\"}", "token",
       "J\xC3\xBCrgen \xE2\x80\x94 \xFF"},
      {"{\"token\":\"a\0b\"}"s, "token", "a\0b"s},
      {"\0\xFF\x01{\"token\":\"abc\"}"s, "token", "abc"},
      {"\xEF\xBB\xBF{\"token\":\"abc\"}", "token", "abc"},
      // UTF-16 text holds no byte pattern of the key.
      {"\xFF\xFE{\0\"\0t\0o\0k\0e\0n\0\"\0:\0\"\0a\0\"\0}\0"s, "token", ""},
      {"\xFE\xFF\0{\0\"\0t\0o\0k\0e\0n\0\"\0:\0\"\0a\0\"\0}"s, "token", ""},
  };
  for (const ScanCase& c : cases) {
    EXPECT_EQ(ExtractJsonString(c.text, c.key), c.value) << "key " << c.key << " in " << c.text;
  }
}

TEST(ExtractJsonString, RandomBytesGiveSomeTextAndNeverFail) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 200; ++round) {
    std::string text(1 + random() % 4096, '\0');
    for (char& c : text) c = static_cast<char>(byte(random));
    if (round % 2 == 0)
      text.insert(random() % text.size(), "\"token\":\"");  // an unterminated value
    const std::string value = ExtractJsonString(text, "token");
    EXPECT_LE(value.size(), text.size());
  }
}

class DiscoveryFile : public ::testing::Test {
 protected:
  DiscoveryFile() : env_(dir_.path()) {}
  NativeString FilePath() const { return DiscoveryFileIn(dir_.path()); }
  void Write(const std::string& bytes) const { ASSERT_TRUE(WriteFileBytes(FilePath(), bytes)); }

  TempDir dir_;
  ScopedLocalAppData env_;
  CountingPlatform os_;
};

TEST_F(DiscoveryFile, ReadsTheWholeFileByteForByte) {
  const std::string bytes =
      "\xEF\xBB\xBF{\r\n  \"base_url\": \"http://127.0.0.1:9000\",\r\n  \"token\": \"t\0k\"\r\n}\n"s;
  Write(bytes);
  EXPECT_EQ(ReadDiscoveryFile(os_), bytes);
  EXPECT_EQ(os_.file_reads, 1);
  EXPECT_EQ(os_.appends, 0);
}

TEST_F(DiscoveryFile, ReadsBelowAFolderWithNonAsciiCharacters) {
  TempDir unusual("-J\xC3\xBCrgen \xCE\xA9 \xE6\x97\xA5\xE6\x9C\xAC");
  ScopedLocalAppData env(unusual.path());
  ASSERT_TRUE(WriteFileBytes(DiscoveryFileIn(unusual.path()), R"({"token":"abc"})"));
  EXPECT_EQ(ExtractJsonString(ReadDiscoveryFile(os_), "token"), "abc");
}

TEST_F(DiscoveryFile, IsEmptyWhenTheFileIsMissingEmptyOrNoFile) {
  EXPECT_EQ(ReadDiscoveryFile(os_), "") << "no Vantle folder";
  ASSERT_TRUE(WriteFileBytes(dir_.Child("Vantle/other.json"), "{}"));
  EXPECT_EQ(ReadDiscoveryFile(os_), "") << "no file";
  Write("");
  EXPECT_EQ(ReadDiscoveryFile(os_), "") << "empty file";
  std::filesystem::remove(std::filesystem::path(FilePath()));
  ASSERT_TRUE(
      WriteFileBytes(FilePath() + kPathSeparator + VANTLE_NATIVE("inner"), "{\"token\":\"abc\"}"));
  EXPECT_EQ(ReadDiscoveryFile(os_), "") << "a folder in the file's place";
#ifndef _WIN32
  std::filesystem::remove_all(std::filesystem::path(FilePath()));
  ASSERT_EQ(mkfifo(FilePath().c_str(), 0600), 0);
  EXPECT_EQ(ReadDiscoveryFile(os_), "")
      << "a pipe without a writer in the file's place must not block";
#endif
  EXPECT_EQ(os_.appends, 0);
}

TEST_F(DiscoveryFile, WithoutLocalAppDataTheFileSystemIsNotTouched) {
  Write(R"({"token":"abc"})");
  ScopedLocalAppData unset(std::nullopt);
  EXPECT_EQ(ReadDiscoveryFile(os_), "");
  EXPECT_EQ(os_.environment_reads, 1);
  EXPECT_EQ(os_.file_reads, 0);
}

TEST_F(DiscoveryFile, AHugeFileIsReadOnlyUpToTheLimit) {
  const std::string head = R"({"base_url":"http://127.0.0.1:9000","token":"abc",)";
  const std::string padding(40u << 20, ' ');  // 40 MiB

  Write(head + padding + R"("late":"x"})");
  std::string text = ReadDiscoveryFile(os_);
  EXPECT_EQ(text.size(), kDiscoveryFileReadLimit);
  EXPECT_EQ(ExtractJsonString(text, "base_url"), "http://127.0.0.1:9000");
  EXPECT_EQ(ExtractJsonString(text, "token"), "abc");
  EXPECT_EQ(ExtractJsonString(text, "late"), "") << "beyond the limit";

  Write(R"({"token":")" + std::string(40u << 20, 'a') + R"("})");
  text = ReadDiscoveryFile(os_);
  EXPECT_EQ(ExtractJsonString(text, "token"), "") << "a value cut by the limit is dropped";
}

TEST_F(DiscoveryFile, ARewriteDuringTheReadsGivesTheOldValuesTheNewOnesOrNone) {
  const std::string versions[] = {
      R"({"base_url":"http://127.0.0.1:1111","token":"first-token"})",
      "{\r\n  \"base_url\": \"http://127.0.0.1:22222\",\r\n  \"token\": \"second-token-longer\",\r\n  \"pid\": \"4242\"\r\n}\r\n",
  };
  int with_values = 0;
  const auto read_and_check = [&] {
    const std::string text = ReadDiscoveryFile(os_);
    const std::string base_url = ExtractJsonString(text, "base_url");
    const std::string token = ExtractJsonString(text, "token");
    ASSERT_TRUE(base_url.empty() || base_url == "http://127.0.0.1:1111" ||
                base_url == "http://127.0.0.1:22222")
        << base_url;
    ASSERT_TRUE(token.empty() || token == "first-token" || token == "second-token-longer") << token;
    if (!token.empty()) ++with_values;
  };
  // The first version is there before the writer starts: the first read
  // finds values whatever the writer does later.
  Write(versions[0]);
  read_and_check();
  EXPECT_EQ(with_values, 1);

  std::atomic<bool> stop{false};
  std::atomic<int> failed_rewrites{0};
  std::thread writer([&] {
    const NativeString temporary = FilePath() + VANTLE_NATIVE(".tmp");
    for (int i = 0; !stop; ++i) {
      const std::string& bytes = versions[i % 2];
      if (i % 4 < 2) {
        // In place: truncated, then written again. The study's reads must
        // never stand in the way.
        if (!WriteFileBytes(FilePath(), bytes)) ++failed_rewrites;
      } else {
        // Replaced: a new file renamed over the old one. Windows refuses to
        // replace a file that anyone holds open, whatever its sharing, so a
        // replacement that meets a read may fail there; the app tries again.
        std::error_code error;
        if (WriteFileBytes(temporary, bytes)) {
          std::filesystem::rename(std::filesystem::path(temporary),
                                  std::filesystem::path(FilePath()), error);
        }
      }
    }
  });
  for (int read = 0; read < 2000 && !::testing::Test::HasFatalFailure(); ++read) read_and_check();
  stop = true;
  writer.join();
  EXPECT_EQ(failed_rewrites, 0) << "the reads kept the app from rewriting the file";
  EXPECT_EQ(os_.appends, 0);
}

#ifdef _WIN32
TEST_F(DiscoveryFile, IsReadWhileTheAppHoldsItOpenForWritingAndDeleting) {
  Write(R"({"token":"abc"})");
  // The app's handle allows reading only; the study's open must still work,
  // which needs every sharing flag on the study's side.
  HANDLE app = CreateFileW(FilePath().c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(app, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ExtractJsonString(ReadDiscoveryFile(os_), "token"), "abc");
  CloseHandle(app);
}
#endif

}  // namespace
}  // namespace vantle::testing
