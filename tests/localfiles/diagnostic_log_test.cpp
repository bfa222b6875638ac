#include "localfiles/diagnostic_log.h"
#include "localfiles/reporting.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/test_support.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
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

TEST_F(DiagnosticLog, CreatesMissingFoldersAndWritesTextByteForByte) {
  const char* texts[] = {
      "Vantle: plain",
      "",
      "100% sure %s %d %n",
      "first line\nsecond line\r\nthird",
      "account filter cleared \xE2\x80\x94 forwarding",
  };
  for (const char* text : texts) AppendLogLine(os_, text);
  AppendLogLine(os_, nullptr);

  std::string expected;
  for (const char* text : texts) expected += std::string("2026-03-15T14:30:05Z  ") + text + "\n";
  expected += "2026-03-15T14:30:05Z  \n";
  EXPECT_EQ(LogBytes(), expected);
  EXPECT_EQ(os_.appends, 6) << "one write per line";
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
  ReportProblemOnce(HostView(host.Record()), os_, "Vantle: b", shown);
  ReportVerbose(HostView(host.Record()), os_, "Vantle: c", true);
  EXPECT_EQ(host.message_log, (std::vector<std::string>{"Vantle: a", "Vantle: b", "Vantle: c"}));
}

// Only a regular file is appended to; whatever else stands at the path (a
// pipe, a device) drops the line, and the open never waits for a reader.
TEST_F(DiagnosticLog, AnythingButAFileAtThePathDropsTheLine) {
  const NativeString path = LogFileIn(dir_.path());
  os_.CreateFolders(FolderOf(path));
#ifdef _WIN32
  EXPECT_FALSE(os_.AppendToFile(L"NUL", "x\n"));
  const std::wstring pipe_name =
      L"\\\\.\\pipe\\vantle-log-test-" + std::to_wstring(GetCurrentProcessId());
  HANDLE pipe = CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_INBOUND,
                                 PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 0, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(os_.AppendToFile(pipe_name, "x\n"));
  char buffer[8];
  DWORD got = 0;
  EXPECT_FALSE(ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
      << "nothing reached the pipe";
  CloseHandle(pipe);
#else
  EXPECT_FALSE(os_.AppendToFile("/dev/null", "x\n"));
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

  ReportProblemOnce(view, os_, "Vantle: problem 1", shown);
  EXPECT_EQ(shown, 1);
  ReportProblemOnce(view, os_, "Vantle: problem 2", shown);
  ReportProblemOnce(view, os_, "Vantle: problem 3", other);
  EXPECT_EQ(other, 7) << "a non-zero flag is left as it is";
  ReportVerbose(view, os_, "Vantle: quiet", false);
  ReportVerbose(view, os_, "Vantle: loud", true);
  ReportMessage(view, os_, "Vantle: always");

  EXPECT_EQ(host.message_log,
            (std::vector<std::string>{"Vantle: problem 1", "Vantle: loud", "Vantle: always"}));
  EXPECT_EQ(SplitLines(LogBytes()).size(), 6u) << "the file gets every message";
}

// Starts the log writer program n times at once and waits for all of them.
void RunWritersConcurrently(int writers, int lines) {
  std::vector<std::unique_ptr<ChildProcess>> processes;
  for (int w = 0; w < writers; ++w) {
    processes.push_back(std::make_unique<ChildProcess>(
        ChildOptions{{VANTLE_LOG_WRITER_PATH, std::to_string(w), std::to_string(lines)}, {}, {}}));
    ASSERT_TRUE(processes.back()->started());
  }
  for (auto& process : processes) EXPECT_EQ(process->Wait(std::chrono::minutes(5)), 0);
}

TEST_F(DiagnosticLog, SeveralProcessesAppendingAtOnceLoseAndTearNoLine) {
  constexpr int kWriters = 8;
  constexpr int kLines = 500;
  RunWritersConcurrently(kWriters, kLines);

  const std::vector<std::string> lines = SplitLines(LogBytes());
  ASSERT_EQ(lines.size(), static_cast<size_t>(kWriters * kLines));
  std::map<int, int> next_line;
  const std::string padding(200, 'x');
  for (const std::string& line : lines) {
    // "YYYY-MM-DDTHH:MM:SSZ  writer W line N xxx..."
    ASSERT_GT(line.size(), 22u);
    ASSERT_EQ(line[19], 'Z') << line;
    const std::string text = line.substr(22);
    int writer = -1, number = -1;
    char rest[8] = {};
    ASSERT_EQ(std::sscanf(text.c_str(), "writer %d line %d %7s", &writer, &number, rest), 3)
        << line;
    ASSERT_EQ(text, "writer " + std::to_string(writer) + " line " + std::to_string(number) + " " +
                        padding);
    EXPECT_EQ(number, next_line[writer]++) << "each writer's lines stay in order";
  }
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(next_line[w], kLines);
}

}  // namespace
}  // namespace vantle::testing
