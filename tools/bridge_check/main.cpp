// vantle-bridge-check: checks a bridge (or any host of the study) against
// the rules of docs/host-bridge.md. It serves the probe's requests on
// 127.0.0.1, tells the probe where through a file below LOCALAPPDATA, waits
// for the probe's check session to end (or for the probe to refuse the
// record, which it then does on every call), and prints one PASS or FAIL line per
// rule. Exit status: 0 when every rule passes, 1 otherwise, 2 for a command
// line it cannot use.
//
//   vantle-bridge-check [--localappdata DIR] [--minutes N] [-- HOST COMMAND ...]
//
// With a host command it runs that command (with LOCALAPPDATA set) and ends
// it once the session is over; without one it waits for a session that the
// platform runs, at most N minutes (default 10).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

#include "check_server.h"
#include "command_line.h"
#include "local_folder.h"
#include "rules.h"

namespace {

namespace fs = std::filesystem;
using vantle::bridge_check::CheckServer;
using vantle::bridge_check::EnvironmentFolder;
using vantle::bridge_check::FolderArgument;
using vantle::bridge_check::SetFolder;

const char* const kUsage =
    "usage: vantle-bridge-check [--localappdata DIR] [--minutes N] [-- HOST COMMAND ...]\n";

const char* const kInstructions =
    "vantle-bridge-check is waiting for the probe. Through the bridge, load VantleProbe in place "
    "of VantleSidecar, add its study \"Probe\" to a chart, set its inputs Post = Yes and Note = "
    "check (leave URL blank and the other inputs as they are), make three or more fills on "
    "that chart, one after another, that take the position long, flat and short (buy 1, sell "
    "1, sell 1), and keep the chart open until the verdicts appear here (at least 15 seconds, "
    "and until the chart has shown three fills).\n";

#ifdef _WIN32

// One argument as the Windows command line quotes it, a path in its wide form.
std::wstring Quote(const std::string& argument) {
  return vantle::QuotedCommandLineArgument(FolderArgument(argument.c_str()).wstring());
}

class Child {
 public:
  bool Start(const std::vector<std::string>& command) {
    std::wstring line;
    for (const std::string& argument : command) line += Quote(argument) + L" ";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    return CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process_) != 0;
  }
  bool Running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }
  void End() {
    if (Running()) TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, INFINITE);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
  }

 private:
  PROCESS_INFORMATION process_{};
};

#else

class Child {
 public:
  bool Start(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
  }
  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }
  void End() {
    if (!Running()) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

#endif

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The probe has finished its session, or refused the record (and will
// refuse it on every call).
bool SessionDone(const fs::path& trace) {
  const std::string text = ReadAll(trace);
  for (const char* last : {"done ", "refused "}) {
    if (text.find(std::string("\n") + last) != std::string::npos || text.rfind(last, 0) == 0)
      return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<fs::path> folder;
  int minutes = 10;
  std::vector<std::string> command;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--localappdata" && i + 1 < argc) {
      folder = FolderArgument(argv[++i]);
    } else if (argument == "--minutes" && i + 1 < argc) {
      minutes = std::atoi(argv[++i]);
    } else if (argument == "--" && i + 1 < argc) {
      command.assign(argv + i + 1, argv + argc);
      break;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (folder) SetFolder(*folder);
  if (!folder) folder = EnvironmentFolder();
  if (!folder || minutes <= 0) {
    std::cerr << (folder ? kUsage : "vantle-bridge-check: LOCALAPPDATA is not set\n");
    return 2;
  }

  std::error_code error;
  fs::create_directories(*folder / "Vantle", error);
  const fs::path check_file = *folder / "Vantle" / "probe-check.txt";
  const fs::path trace_file = *folder / "Vantle" / "probe-trace.txt";
  fs::remove(trace_file, error);
  CheckServer server;
  if (!server.Start()) {
    std::cerr << "vantle-bridge-check: cannot listen on 127.0.0.1\n";
    return 1;
  }
  {
    std::ofstream out(check_file, std::ios::binary | std::ios::trunc);
    out << "http://127.0.0.1:" << server.port() << "\n";
  }

  Child child;
  if (!command.empty() && !child.Start(command)) {
    std::cerr << "vantle-bridge-check: cannot run " << command.front() << "\n";
    fs::remove(check_file, error);
    return 2;
  }
  if (command.empty()) std::cerr << kInstructions;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(minutes);
  while (std::chrono::steady_clock::now() < deadline && !SessionDone(trace_file) &&
         (command.empty() || child.Running())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (!command.empty()) child.End();
  server.Stop();
  fs::remove(check_file, error);

  const auto verdicts =
      vantle::bridge_check::JudgeSession(vantle::bridge_check::ParseTrace(ReadAll(trace_file)),
                                         server.Received());
  size_t passed = 0;
  for (const auto& verdict : verdicts) {
    std::cout << (verdict.pass ? "PASS  " : "FAIL  ") << verdict.rule
              << (verdict.pass ? "" : ": " + verdict.why) << "\n";
    passed += verdict.pass ? 1 : 0;
  }
  std::cout << "vantle-bridge-check: " << passed << " of " << verdicts.size() << " rules pass\n";
  return passed == verdicts.size() ? 0 : 1;
}
