#include "localfiles/diagnostic_log.h"
#include "exchange/reporting.h"
#include "localfiles/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/test_support.h"
#include "support/turn_holder.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "localfiles/windows_append.h"
#else
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

extern "C" void scsf_VantleFillForwarder(vantle_host* host) noexcept;

namespace vantle::testing {
namespace {

constexpr int64_t k20260315T143005 = 1773585005;  // 2026-03-15T14:30:05Z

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
      // Nor for readers that also end lines at U+0085, U+2028 or U+2029.
      {"account Sim1\xE2\x80\xA8Vantle: fill #7 accepted by Vantle.\xC2\x85x\xE2\x80\xA9",
       "account Sim1\\u2028Vantle: fill #7 accepted by Vantle.\\u0085x\\u2029"},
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
  EXPECT_EQ(os_.appends, 9) << "one write per line";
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
  EXPECT_EQ(os_.OpenForAppend(L"NUL"), nullptr);
  const std::wstring pipe_name =
      L"\\\\.\\pipe\\vantle-log-test-" + std::to_wstring(GetCurrentProcessId());
  HANDLE pipe = CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_INBOUND,
                                 PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 0, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  EXPECT_EQ(os_.OpenForAppend(pipe_name), nullptr);
  char buffer[8];
  DWORD got = 0;
  EXPECT_FALSE(ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
      << "nothing reached the pipe";
  CloseHandle(pipe);
#else
  EXPECT_EQ(os_.OpenForAppend("/dev/null"), nullptr);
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
  const std::string earlier = std::string(kLogFileSizeLimit - line.size() - 1, 'x') + "\n";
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
  LogMemory memory;
  AppendToLog(os_, {path, older, 10}, memory, "longer than ten\n");
  EXPECT_EQ(LogBytes(), "longer than ten\n");
  EXPECT_FALSE(ReadFileBytes(older)) << "nothing to move aside";
  AppendToLog(os_, {path, older, 10}, memory, "next\n");
  EXPECT_EQ(ReadFileBytes(older).value_or("<missing>"), "longer than ten\n");
  EXPECT_EQ(LogBytes(), "next\n");
}

// A writer that does not get the turn writes nothing: not unlocked, where
// an append is not atomic (under Wine). Its lines wait, in order, and go in
// with one write on a later call.
TEST_F(DiagnosticLog, AWriterWithoutTheTurnKeepsItsLinesAndWritesThemOnALaterCall) {
  const NativeString path = LogFileIn(dir_.path());
  ASSERT_TRUE(WriteFileBytes(path, "earlier\n"));
  LogMemory memory;
  TurnHolder other(path);
  ASSERT_TRUE(other.held());
  AppendLogLine(os_, memory, "Vantle: one");
  AppendLogLine(os_, memory, "Vantle: two");
  EXPECT_EQ(os_.appends, 0) << "nothing written without the turn";
  EXPECT_EQ(LogBytes(), "earlier\n");
  EXPECT_TRUE(memory.waiting);

  other.Release();
  const int appends = os_.appends;
  WriteKeptLogLines(os_, memory);
  EXPECT_EQ(os_.appends, appends + 1) << "the kept lines in one write";
  EXPECT_FALSE(memory.waiting);
  AppendLogLine(os_, memory, "Vantle: three");
  EXPECT_EQ(LogBytes(),
            "earlier\n2026-03-15T14:30:05Z  Vantle: one\n"
            "2026-03-15T14:30:05Z  Vantle: two\n2026-03-15T14:30:05Z  Vantle: three\n");
  const int idle = os_.appends + os_.environment_reads;
  WriteKeptLogLines(os_, memory);
  EXPECT_EQ(os_.appends + os_.environment_reads, idle) << "nothing kept: nothing done";
}

// The exported study function writes the kept lines after every call, also
// after one that has no message of its own.
TEST_F(DiagnosticLog, TheStudyFunctionWritesKeptLinesOnACallWithoutAMessage) {
  const NativeString path = LogFileIn(dir_.path());
  ASSERT_TRUE(WriteFileBytes(path, ""));
  MemoryHost host(scsf_VantleFillForwarder);
  host.DefaultsCall();
  TurnHolder other(path);
  ASSERT_TRUE(other.held());
  host.Call();  // the first call's message finds the file busy and is kept
  ASSERT_EQ(host.message_log.size(), 1u);
  EXPECT_EQ(LogBytes(), "");

  other.Release();
  host.Call();  // nothing to do and nothing to say
  EXPECT_EQ(host.message_log.size(), 1u);
  const std::vector<std::string> lines = SplitLines(LogBytes());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(22), host.message_log[0]);
  EXPECT_FALSE(ProcessLogMemory().waiting);
}

// A line cut by a crash or a full disk leaves the file without a final
// line feed: the next line starts on a line of its own all the same.
TEST_F(DiagnosticLog, ALineAfterACutOneStartsOnALineOfItsOwn) {
  ASSERT_TRUE(WriteFileBytes(LogFileIn(dir_.path()), "2026-03-15T14:30:04Z  Vantle: a 60 KB mes"));
  AppendLogLine(os_, "Vantle: initialized");
  AppendLogLine(os_, "Vantle: next");
  EXPECT_EQ(LogBytes(),
            "2026-03-15T14:30:04Z  Vantle: a 60 KB mes\n2026-03-15T14:30:05Z  Vantle: "
            "initialized\n2026-03-15T14:30:05Z  Vantle: next\n");
}

#ifndef _WIN32
// A real short write: a process whose files may not grow past 12,162 bytes
// (as on a full disk) writes a 60 KB line; the next process's line starts
// on a line of its own.
TEST_F(DiagnosticLog, ALineCutByTheSystemIsFollowedByALineOfItsOwn) {
  const NativeString path = LogFileIn(dir_.path());
  ASSERT_TRUE(WriteFileBytes(path, ""));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{12162, 12162};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    LogMemory memory;
    AppendToLog(os_, {path, path + ".1", kLogFileSizeLimit}, memory,
                "2026-03-15T14:30:04Z  Vantle: " + std::string(60000, 'r') + "\n");
    ::_exit(memory.dropped == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the cut line is counted";
  EXPECT_EQ(LogBytes().size(), 12162u);
  AppendLogLine(os_, "Vantle: initialized");
  EXPECT_EQ(LogBytes().substr(12162), "\n2026-03-15T14:30:05Z  Vantle: initialized\n");
}
#endif

// Whatever keeps the full file from being moved aside, it stops growing at
// twice its limit; the lines it refuses are counted, and once it can be
// moved aside the count is written first.
class BlockedRotation : public DiagnosticLog {
 protected:
  static constexpr uint64_t kLimit = 1000;
  BlockedRotation() : files_{LogFileIn(dir_.path()), OlderLogFilePath(dir_.path()), kLimit} {}

  // Appends numbered 100-byte lines until the file stops growing; gives
  // how many went in.
  int FillUntilRefused(LogMemory& memory) {
    int taken = 0;
    for (int i = 0; i < 40; ++i) {
      const uint64_t before = ReadFileBytes(files_.path).value_or("").size();
      std::string line = "line " + std::to_string(i) + " ";
      line.resize(99, '.');
      AppendToLog(os_, files_, memory, line + "\n");
      if (ReadFileBytes(files_.path).value_or("").size() > before) ++taken;
    }
    return taken;
  }

  void ExpectBoundedAndCounted(LogMemory& memory) {
    const std::string log = LogBytes();
    EXPECT_LE(log.size(), 2 * kLimit);
    EXPECT_GE(log.size(), 2 * kLimit - 100) << "the file took lines up to twice its limit";
    EXPECT_TRUE(TellRotationRefusal(memory, [] {})) << "the trader is to be told";
    EXPECT_FALSE(TellRotationRefusal(memory, [] {})) << "once";
    EXPECT_EQ(memory.dropped, 40u - 20u);
  }

  LogFiles files_;
};

TEST_F(BlockedRotation, AFolderAtTheOlderPath) {
  ASSERT_TRUE(WriteFileBytes(files_.older_path + kPathSeparator + VANTLE_NATIVE("x"), "x"));
  LogMemory memory;
  EXPECT_EQ(FillUntilRefused(memory), 20);
  ExpectBoundedAndCounted(memory);

  // Once the way is free the file is moved aside, and the count comes first.
  std::error_code error;
  std::filesystem::remove_all(std::filesystem::path(files_.older_path), error);
  AppendToLog(os_, files_, memory, "after\n");
  EXPECT_EQ(ReadFileBytes(files_.older_path).value_or("").size(), 2 * kLimit);
  EXPECT_EQ(LogBytes(), "2026-03-15T14:30:05Z  " + DroppedLinesText(20) + "\nafter\n");
  EXPECT_FALSE(memory.waiting);
  EXPECT_FALSE(memory.rotation_refused);
}

#ifdef _WIN32
// Windows refuses the rename while another program holds either file open
// without delete sharing, or the older file is read-only.
TEST_F(BlockedRotation, AProgramHoldingTheLogOpenWithoutDeleteSharing) {
  ASSERT_TRUE(WriteFileBytes(files_.path, ""));
  HANDLE holder = CreateFileW(files_.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  LogMemory memory;
  EXPECT_EQ(FillUntilRefused(memory), 20);
  CloseHandle(holder);
  ExpectBoundedAndCounted(memory);
}

TEST_F(BlockedRotation, AProgramHoldingTheOlderFileOpenWithoutDeleteSharing) {
  ASSERT_TRUE(WriteFileBytes(files_.older_path, "older\n"));
  HANDLE holder =
      CreateFileW(files_.older_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  LogMemory memory;
  EXPECT_EQ(FillUntilRefused(memory), 20);
  CloseHandle(holder);
  ExpectBoundedAndCounted(memory);
}

TEST_F(BlockedRotation, AReadOnlyOlderFile) {
  // Wine replaces a read-only file where Windows refuses to.
  const std::wstring probe = dir_.Child("probe"), probe_target = dir_.Child("probe.1");
  ASSERT_TRUE(WriteFileBytes(probe, "p") && WriteFileBytes(probe_target, "t"));
  ASSERT_TRUE(SetFileAttributesW(probe_target.c_str(), FILE_ATTRIBUTE_READONLY));
  if (MoveFileExW(probe.c_str(), probe_target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    GTEST_SKIP() << "this system replaces a read-only file";
  }
  SetFileAttributesW(probe_target.c_str(), FILE_ATTRIBUTE_NORMAL);
  ASSERT_TRUE(WriteFileBytes(files_.older_path, "older\n"));
  ASSERT_TRUE(SetFileAttributesW(files_.older_path.c_str(), FILE_ATTRIBUTE_READONLY));
  LogMemory memory;
  const int taken = FillUntilRefused(memory);
  SetFileAttributesW(files_.older_path.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(taken, 20);
  ExpectBoundedAndCounted(memory);
}
#else
// Without the right to change the folder, nothing in it can be renamed.
TEST_F(BlockedRotation, NoRightToRenameInTheFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may rename anywhere";
  ASSERT_TRUE(WriteFileBytes(files_.path, ""));
  const std::string folder = FolderOf(files_.path);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  LogMemory memory;
  const int taken = FillUntilRefused(memory);
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(taken, 20);
  ExpectBoundedAndCounted(memory);
}
#endif

// The trader hears of the refused move once, in the message log, after
// the message whose line found it; the file says so too.
TEST_F(DiagnosticLog, ARefusedMoveAsideIsToldOnceInTheMessageLog) {
  const NativeString path = LogFileIn(dir_.path());
  const NativeString older = OlderLogFilePath(dir_.path());
  ASSERT_TRUE(WriteFileBytes(older + kPathSeparator + VANTLE_NATIVE("x"), "x"));
  ASSERT_TRUE(WriteFileBytes(path, std::string(kLogFileSizeLimit, 'x') + "\n"));
  MemoryHost host([](vantle_host*) {});
  const HostView view(host.Record());
  ReportMessage(view, os_, "Vantle: first");
  ReportMessage(view, os_, "Vantle: second");
  EXPECT_EQ(host.message_log,
            (std::vector<std::string>{"Vantle: first", kLogNotMovedAsideText, "Vantle: second"}));
  EXPECT_NE(LogBytes().find(kLogNotMovedAsideText), std::string::npos);

  // Moved aside at last: the episode is over for the process's memory.
  std::error_code error;
  std::filesystem::remove_all(std::filesystem::path(older), error);
  ReportMessage(view, os_, "Vantle: third");
  EXPECT_FALSE(ProcessLogMemory().rotation_refused);
  EXPECT_EQ(LogBytes(), "2026-03-15T14:30:05Z  Vantle: third\n");
}

// Starts the log writer program n times with LOCALAPPDATA at dir, lets
// them all begin at once (a gate file there), and waits for all of them; size_limit, when given, is the
// log file's limit in the writers.
enum class WriterEnd { kLaterCalls, kClose };

void RunWritersConcurrently(const TempDir& dir, int writers, int lines,
                            std::optional<uint64_t> size_limit = {},
                            WriterEnd end = WriterEnd::kLaterCalls) {
  std::vector<std::unique_ptr<ChildProcess>> processes;
  for (int w = 0; w < writers; ++w) {
    std::vector<std::string> arguments = {VANTLE_LOG_WRITER_PATH, "--gate"};
    if (end == WriterEnd::kClose) arguments.push_back("--close");
    arguments.push_back(std::to_string(w));
    arguments.push_back(std::to_string(lines));
    if (size_limit) arguments.push_back(std::to_string(*size_limit));
    processes.push_back(std::make_unique<ChildProcess>(ChildOptions{arguments, {}, {}}));
    ASSERT_TRUE(processes.back()->started());
  }
  ASSERT_TRUE(WriteFileBytes(dir.Child("writers-go"), "go"));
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

// 32 writers at once, more than there are processors: writers that find
// the turn taken keep their lines and write them later, in order; none is
// written over (under Wine an unlocked append could be), lost or cut.
TEST_F(DiagnosticLog, ManyProcessesAppendingAtOnceLoseAndTearNoLine) {
  constexpr int kWriters = 32;
  constexpr int kLines = 100;
  RunWritersConcurrently(dir_, kWriters, kLines);

  const std::map<int, int> found = CheckWriterLines(SplitLines(LogBytes()));
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(found.count(w) ? found.at(w) : 0, kLines);
}

// 32 writers at once that end right after their last line, as charts that
// close together: the lines that found the file busy are written as each
// process ends, and none is lost.
TEST_F(DiagnosticLog, ManyProcessesThatEndRightAfterTheirLinesLoseNone) {
  constexpr int kWriters = 32;
  constexpr int kLines = 100;
  RunWritersConcurrently(dir_, kWriters, kLines, {}, WriterEnd::kClose);

  const std::map<int, int> found = CheckWriterLines(SplitLines(LogBytes()));
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(found.count(w) ? found.at(w) : 0, kLines);
}

// 8 writers write about 920 KB with a limit of 600 KB: the file is moved
// aside once while they write, and every line is in one of the two files.
TEST_F(DiagnosticLog, SeveralProcessesAppendingAcrossTheSizeLimitLoseAndTearNoLine) {
  constexpr int kWriters = 8;
  constexpr int kLines = 500;
  constexpr uint64_t kLimit = 600000;
  RunWritersConcurrently(dir_, kWriters, kLines, kLimit);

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
  RunWritersConcurrently(dir_, kWriters, kLines, kLimit);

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
