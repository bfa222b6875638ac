/*
 * Starts a program with its output sent to files or a descriptor, waits for it up to a deadline
 * and kills it on request, once for Windows and once for POSIX. The constructor redirects the
 * streams and spawns the program, leaving the member handle or pid set only on success. Wait and
 * Kill both give that member up once the program has ended, so later calls return at once. A Wait
 * that runs out of time keeps it, so that Wait can be repeated or Kill can follow.
 */
#include "support/child_process.h"

#include <thread>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "command_line.h"
#include "host_environment.h"
#else
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace vantle::testing {

#ifdef _WIN32

namespace {

// A handle that the child inherits, writing to path (NUL when empty).
HANDLE InheritedOutput(const NativeString& path) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path.empty() ? L"NUL" : path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ChildProcess::ChildProcess(const ChildOptions& options) {
  std::wstring line;
  for (const std::string& argument : options.arguments) {
    line += QuotedCommandLineArgument(NativeFromUtf8(argument)) + L" ";
  }
  HANDLE out = InheritedOutput(options.stdout_path);
  HANDLE err = InheritedOutput(options.stderr_path);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer. Handle
  // inheritance must be on, or the child could not use the redirected handles.
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process)) {
    process_ = process.hProcess;
    CloseHandle(process.hThread);
  }
  // The child holds its own inherited copies, so these are closed whether or not it started.
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
}

ChildProcess::~ChildProcess() { Kill(); }

bool ChildProcess::started() const { return process_ != nullptr; }

int ChildProcess::Wait(std::chrono::milliseconds deadline) {
  if (process_ == nullptr) return -1;
  if (WaitForSingleObject(process_, static_cast<DWORD>(deadline.count())) != WAIT_OBJECT_0) {
    return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  CloseHandle(process_);
  process_ = nullptr;
  return static_cast<int>(code);
}

void ChildProcess::Kill() {
  if (process_ == nullptr) return;
  TerminateProcess(process_, 1);
  // TerminateProcess only requests the end; the wait makes sure the process is gone before its
  // handle is closed.
  WaitForSingleObject(process_, INFINITE);
  CloseHandle(process_);
  process_ = nullptr;
}

#else

namespace {

// The pointers lead into texts, which must outlive them unchanged. The closing null ends the list,
// as argv and envp require.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Where standard output or error goes: path, or nowhere when it is empty.
void AddOutput(posix_spawn_file_actions_t* actions, int fd, const std::string& path) {
  posix_spawn_file_actions_addopen(actions, fd, path.empty() ? "/dev/null" : path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
}

}  // namespace

ChildProcess::ChildProcess(const ChildOptions& options) {
  std::vector<std::string> arguments = options.arguments;
  std::vector<std::string> environment = options.environment.value_or(std::vector<std::string>());
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp = Pointers(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdout_fd != -1) {
    posix_spawn_file_actions_adddup2(&actions, options.stdout_fd, STDOUT_FILENO);
  } else {
    AddOutput(&actions, STDOUT_FILENO, options.stdout_path);
  }
  AddOutput(&actions, STDERR_FILENO, options.stderr_path);
  // An environment given as an empty list yields an empty one for the child; only an absent one
  // passes on this process's.
  char** child_environment = options.environment ? envp.data() : environ;
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), child_environment) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() { Kill(); }

bool ChildProcess::started() const { return pid_ > 0; }

int ChildProcess::Wait(std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (pid_ > 0) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A reaped pid may be reused by the system, so it is forgotten before Kill could signal a
      // stranger.
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Checked after waitpid, so a deadline of zero still polls once.
    if (done < 0 || std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

#endif

}  // namespace vantle::testing
