#include "localfiles/diagnostic_log.h"
#include "exchange/reporting.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/test_support.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "localfiles/windows_append.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantle::testing {
namespace {

constexpr int64_t k20260315T143005 = 1773585005;  // 2026-03-15T14:30:05Z

TEST(LogTime, FormatsUtcSecondsWithZ) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {k20260315T143005, "2026-03-15T14:30:05Z"},
      {951868799, "2000-02-29T23:59:59Z"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(FormatLogTime(seconds), text);
}

class DiagnosticLog : public ::testing::Test {
 protected:
  DiagnosticLog() : env_(dir_.path()) { os_.fixed_utc_seconds = k20260315T143005; }
  std::string LogBytes() const {
    return ReadFileBytes(LogFileIn(dir_.path())).value_or("<missing>");
  }

  TempDir dir_;
  ScopedLocalAppData env_;
  CountingPlatform os_;
};

TEST_F(DiagnosticLog, CreatesMissingFoldersAndWritesEachTextAsOneLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"Vantle: plain", "Vantle: plain"},
      {"", ""},
      {"100% sure %s %d %n", "100% sure %s %d %n"},
      {"account filter cleared \xE2\x80\x94 forwarding",
       "account filter cleared \xE2\x80\x94 forwarding"},
      // A host text with line breaks cannot start a line of its own.
      {"fill #3 (SC:Sim1\n2026-03-15T14:30:05Z  Vantle: fake)",
       "fill #3 (SC:Sim1\\n2026-03-15T14:30:05Z  Vantle: fake)"},
      {"first line\nsecond line\r\nthird\ttab \x01\x1f\x7f",
       "first line\\nsecond line\\r\\nthird\\ttab \\x01\\x1f\\x7f"},
      // A quoted answer has its control bytes written out already: as it is.
      {"Response: <html>\\r\\n\\x00 \\\"x\\\"", "Response: <html>\\r\\n\\x00 \\\"x\\\""},
  };
  for (const auto& [text, line] : cases) AppendLogLine(os_, text);
  AppendLogLine(os_, nullptr);

  std::string expected;
  for (const auto& [text, line] : cases)
    expected += std::string("2026-03-15T14:30:05Z  ") + line + "\n";
  expected += "2026-03-15T14:30:05Z  \n";
  EXPECT_EQ(LogBytes(), expected);
  EXPECT_EQ(os_.appends, 8) << "one write per line";
}

TEST_F(DiagnosticLog, AppendsToAnExistingFileWithoutChangingIt) {
  const std::string earlier = "2025-01-01T00:00:00Z  old line\r\nwritten by another program\r\n";
  ASSERT_TRUE(WriteFileBytes(LogFileIn(dir_.path()), earlier));
  AppendLogLine(os_, "Vantle: new");
  AppendLogLine(os_, "Vantle: newer");
  EXPECT_EQ(LogBytes(), earlier + "2026-03-15T14:30:05Z  Vantle: new\n" +
                            "2026-03-15T14:30:05Z  Vantle: newer\n");
}

TEST_F(DiagnosticLog, WorksBelowAFolderWithNonAsciiCharacters) {
  TempDir unusual("-J\xC3\xBCrgen \xCE\xA9 \xE6\x97\xA5\xE6\x9C\xAC");
  ScopedLocalAppData env(unusual.path());
  AppendLogLine(os_, "Vantle: hello");
  EXPECT_EQ(ReadFileBytes(LogFileIn(unusual.path())).value_or("<missing>"),
            "2026-03-15T14:30:05Z  Vantle: hello\n");
}

TEST_F(DiagnosticLog, WithoutLocalAppDataTouchesNothingButStillReachesTheHost) {
  ScopedLocalAppData unset(std::nullopt);
  MemoryHost host([](vantle_host*) {});
  ReportMessage(HostView(host.Record()), os_, "Vantle: shown anyway");
  EXPECT_EQ(host.message_log, std::vector<std::string>{"Vantle: shown anyway"});
  EXPECT_EQ(os_.folder_creations, 0);
  EXPECT_EQ(os_.appends, 0);
}

TEST_F(DiagnosticLog, DropsTheLineSilentlyWhenTheFileCannotBeOpened) {
  // A folder where the file should be makes every open fail.
  ASSERT_TRUE(WriteFileBytes(LogFileIn(dir_.path()) + kPathSeparator + VANTLE_NATIVE("x"), "x"));
  MemoryHost host([](vantle_host*) {});
  int32_t shown = 0;
  ReportMessage(HostView(host.Record()), os_, "Vantle: a");
  ReportProblemOnce(HostView(host.Record()), os_, "Vantle: b", Notice(shown, 1));
  ReportVerbose(HostView(host.Record()), os_, "Vantle: c", true);
  EXPECT_EQ(host.message_log, (std::vector<std::string>{"Vantle: a", "Vantle: b", "Vantle: c"}));
}

// Only a regular file is appended to; whatever else stands at the path (a
// pipe, a device) drops the line, and the open never waits for a reader.
TEST_F(DiagnosticLog, AnythingButAFileAtThePathDropsTheLine) {
  const NativeString path = LogFileIn(dir_.path());
  os_.CreateFolders(FolderOf(path));
#ifdef _WIN32
  EXPECT_FALSE(os_.AppendToFile(L"NUL", "x\n", L"NUL.1", kLogFileSizeLimit));
  const std::wstring pipe_name =
      L"\\\\.\\pipe\\vantle-log-test-" + std::to_wstring(GetCurrentProcessId());
  HANDLE pipe = CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_INBOUND,
                                 PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 0, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(os_.AppendToFile(pipe_name, "x\n", path + L".1", kLogFileSizeLimit));
  char buffer[8];
  DWORD got = 0;
  EXPECT_FALSE(ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
      << "nothing reached the pipe";
  CloseHandle(pipe);
#else
  EXPECT_FALSE(os_.AppendToFile("/dev/null", "x\n", path + ".1", kLogFileSizeLimit));
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // No reader: an open that waited would never return.
  AppendLogLine(os_, "Vantle: into a pipe");
  // With a reader: opened at once, but not written to.
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  AppendLogLine(os_, "Vantle: into a pipe");
  char buffer[8];
  EXPECT_LE(::read(reader, buffer, sizeof buffer), 0) << "nothing reached the pipe";
  ::close(reader);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
#endif
}

TEST_F(DiagnosticLog, ReportingRulesForHostLogAndFile) {
  MemoryHost host([](vantle_host*) {});
  const HostView view(host.Record());
  int32_t shown = 0;
  int32_t other = 7;

  ReportProblemOnce(view, os_, "Vantle: problem 1", Notice(shown, 1));
  EXPECT_EQ(shown, 1);
  ReportProblemOnce(view, os_, "Vantle: problem 2", Notice(shown, 1));
  ReportProblemOnce(view, os_, "Vantle: problem 3", Notice(other, 1));
  EXPECT_EQ(other, 7) << "a non-zero flag is left as it is";
  ReportVerbose(view, os_, "Vantle: quiet", false);
  ReportVerbose(view, os_, "Vantle: loud", true);
  ReportMessage(view, os_, "Vantle: always");

  EXPECT_EQ(host.message_log,
            (std::vector<std::string>{"Vantle: problem 1", "Vantle: loud", "Vantle: always"}));
  EXPECT_EQ(SplitLines(LogBytes()).size(), 6u) << "the file gets every message";
}

TEST_F(DiagnosticLog, TheLineThatWouldPassTheSizeLimitMovesTheFileAsideAndStartsANewOne) {
  const NativeString older = OlderLogFilePath(dir_.path());
  ASSERT_TRUE(WriteFileBytes(older, "the older file's lines go\n"));
  const std::string line = "2026-03-15T14:30:05Z  Vantle: fits\n";
  const std::string earlier(kLogFileSizeLimit - line.size(), 'x');
  ASSERT_TRUE(WriteFileBytes(LogFileIn(dir_.path()), earlier));

  AppendLogLine(os_, "Vantle: fits");  // exactly up to the limit
  EXPECT_EQ(LogBytes().size(), kLogFileSizeLimit);
  AppendLogLine(os_, "Vantle: a new file");
  EXPECT_EQ(ReadFileBytes(older).value_or("<missing>"), earlier + line);
  EXPECT_EQ(LogBytes(), "2026-03-15T14:30:05Z  Vantle: a new file\n");
}

TEST_F(DiagnosticLog, AnEmptyFileTakesALineLongerThanTheLimitWhole) {
  const NativeString path = LogFileIn(dir_.path());
  const NativeString older = OlderLogFilePath(dir_.path());
  os_.CreateFolders(FolderOf(path));
  EXPECT_TRUE(os_.AppendToFile(path, "longer than ten\n", older, 10));
  EXPECT_EQ(LogBytes(), "longer than ten\n");
  EXPECT_FALSE(ReadFileBytes(older)) << "nothing to move aside";
  EXPECT_TRUE(os_.AppendToFile(path, "next\n", older, 10));
  EXPECT_EQ(ReadFileBytes(older).value_or("<missing>"), "longer than ten\n");
  EXPECT_EQ(LogBytes(), "next\n");
}

// A writer that finds another one renaming the file does not wait for it:
// its line goes to the file at the path as it is then.
TEST_F(DiagnosticLog, ARenameInProgressElsewhereIsNotWaitedFor) {
  const NativeString path = LogFileIn(dir_.path());
  const NativeString older = OlderLogFilePath(dir_.path());
  ASSERT_TRUE(WriteFileBytes(path, "0123456789\n"));
#ifdef _WIN32
  HANDLE other = CreateFileW(path.c_str(), GENERIC_READ | FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  OVERLAPPED rename_turn{};
  rename_turn.Offset = windows_append::kRenameLockOffset;
  rename_turn.OffsetHigh = windows_append::kLockOffsetHigh;
  ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                         &rename_turn));
#else
  const int other = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
#endif
  EXPECT_TRUE(os_.AppendToFile(path, "past the limit\n", older, 12));
#ifdef _WIN32
  UnlockFileEx(other, 0, 1, 0, &rename_turn);
  CloseHandle(other);
#else
  ::close(other);
#endif
  EXPECT_EQ(LogBytes(), "0123456789\npast the limit\n");
  EXPECT_FALSE(ReadFileBytes(older));
  EXPECT_TRUE(os_.AppendToFile(path, "moved aside\n", older, 12)) << "the next one renames";
  EXPECT_EQ(ReadFileBytes(older).value_or("<missing>"), "0123456789\npast the limit\n");
}

// Starts the log writer program n times at once and waits for all of them;
// size_limit, when given, is the log file's limit in the writers.
void RunWritersConcurrently(int writers, int lines, std::optional<uint64_t> size_limit = {}) {
  std::vector<std::unique_ptr<ChildProcess>> processes;
  for (int w = 0; w < writers; ++w) {
    std::vector<std::string> arguments = {VANTLE_LOG_WRITER_PATH, std::to_string(w),
                                          std::to_string(lines)};
    if (size_limit) arguments.push_back(std::to_string(*size_limit));
    processes.push_back(std::make_unique<ChildProcess>(ChildOptions{arguments, {}, {}}));
    ASSERT_TRUE(processes.back()->started());
  }
  for (auto& process : processes) EXPECT_EQ(process->Wait(std::chrono::minutes(5)), 0);
}

// The writers' lines, "YYYY-MM-DDTHH:MM:SSZ  writer W line N <padding>":
// each one whole, and each writer's lines in the order written. Gives the
// number of lines found of each writer.
std::map<int, int> CheckWriterLines(const std::vector<std::string>& lines) {
  std::map<int, int> found;
  std::map<int, int> last;
  const std::string padding(200, 'x');
  for (const std::string& line : lines) {
    EXPECT_GT(line.size(), 22u);
    if (line.size() <= 22) continue;
    EXPECT_EQ(line[19], 'Z') << line;
    const std::string text = line.substr(22);
    int writer = -1, number = -1;
    char rest[8] = {};
    EXPECT_EQ(std::sscanf(text.c_str(), "writer %d line %d %7s", &writer, &number, rest), 3)
        << line;
    EXPECT_EQ(text, "writer " + std::to_string(writer) + " line " + std::to_string(number) + " " +
                        padding);
    const auto previous = last.find(writer);
    if (previous != last.end()) {
      EXPECT_GT(number, previous->second) << "in the order written";
    }
    last[writer] = number;
    ++found[writer];
  }
  return found;
}

TEST_F(DiagnosticLog, SeveralProcessesAppendingAtOnceLoseAndTearNoLine) {
  constexpr int kWriters = 8;
  constexpr int kLines = 500;
  RunWritersConcurrently(kWriters, kLines);

  const std::map<int, int> found = CheckWriterLines(SplitLines(LogBytes()));
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(found.count(w) ? found.at(w) : 0, kLines);
}

// 8 writers write about 920 KB with a limit of 600 KB: the file is moved
// aside once while they write, and every line is in one of the two files.
TEST_F(DiagnosticLog, SeveralProcessesAppendingAcrossTheSizeLimitLoseAndTearNoLine) {
  constexpr int kWriters = 8;
  constexpr int kLines = 500;
  constexpr uint64_t kLimit = 600000;
  RunWritersConcurrently(kWriters, kLines, kLimit);

  const std::string older = ReadFileBytes(OlderLogFilePath(dir_.path())).value_or("");
  const std::string newer = LogBytes();
  EXPECT_GE(older.size(), kLimit / 2) << "moved aside once";
  EXPECT_LT(newer.size(), kLimit) << "and not twice";
  const std::map<int, int> found = CheckWriterLines(SplitLines(older + newer));
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(found.count(w) ? found.at(w) : 0, kLines);
}

// With a limit far below what they write, the files are moved aside again
// and again; the two files together stay near twice the limit, and what
// they hold are whole lines.
TEST_F(DiagnosticLog, SeveralProcessesAppendingFarPastTheSizeLimitKeepTheDiskBounded) {
  constexpr int kWriters = 8;
  constexpr int kLines = 500;
  constexpr uint64_t kLimit = 16384;
  constexpr uint64_t kLineSize =
      241;  // the longest: time, spaces, "writer 7 line 499 ", padding, "\n"
  RunWritersConcurrently(kWriters, kLines, kLimit);

  const std::string older = ReadFileBytes(OlderLogFilePath(dir_.path())).value_or("");
  const std::string newer = LogBytes();
  // A writer that measured a file before it was moved aside still adds its
  // line there: one line per writer beyond the limit.
  EXPECT_LE(older.size(), kLimit + kWriters * kLineSize);
  EXPECT_LE(newer.size(), kLimit + kWriters * kLineSize);
  const std::map<int, int> found = CheckWriterLines(SplitLines(older + newer));
  EXPECT_FALSE(found.empty());
}

}  // namespace
}  // namespace vantle::testing
