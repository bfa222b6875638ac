#include "app_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace vantle::sim {

namespace {

// The process group of the app that runs now, for the signal handler: an
// app in a group of its own gets no Ctrl-C from the terminal, so when
// vantle-sim is interrupted it ends the app before it ends itself. A signal
// handler can reach nothing but such a variable.
volatile sig_atomic_t running_group = 0;

void EndAppAndExit(int signal) {
  if (running_group > 0) kill(-static_cast<pid_t>(running_group), SIGKILL);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void EndAppOnInterrupt() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = EndAppAndExit;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace

AppProcess::AppProcess(std::string command, std::string local_app_data)
    : command_(std::move(command)), local_app_data_(std::move(local_app_data)) {}

AppProcess::~AppProcess() { Stop(); }

bool AppProcess::Start(std::string* error) {
  if (pid_ > 0) Kill();
  status_.reset();
  // This process's environment with LOCALAPPDATA set to the app's folder.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "LOCALAPPDATA=", 13) != 0) environment.emplace_back(*entry);
  }
  environment.push_back("LOCALAPPDATA=" + local_app_data_);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string shell = "/bin/sh";
  std::string flag = "-c";
  std::vector<char*> argv{shell.data(), flag.data(), command_.data(), nullptr};

  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);  // a group of its own, led by the shell
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  pid_t pid = -1;
  const int result =
      posix_spawn(&pid, shell.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) {
    *error = std::string("cannot start /bin/sh: ") + std::strerror(result);
    return false;
  }
  pid_ = pid;
  running_group = pid;
  EndAppOnInterrupt();
  return true;
}

void AppProcess::Reap(bool wait) {
  if (pid_ <= 0) return;
  int status = 0;
  pid_t done = 0;
  do {
    done = waitpid(pid_, &status, wait ? 0 : WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == 0) return;  // still running
  if (done == pid_) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } else {
    status_ = -1;
  }
  // Whatever the shell left behind in its group goes with it.
  kill(-pid_, SIGKILL);
  pid_ = -1;
  running_group = 0;
}

std::optional<int> AppProcess::Ended() {
  Reap(false);
  return pid_ > 0 ? std::nullopt : status_;
}

void AppProcess::Kill() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGKILL);
  Reap(true);
}

void AppProcess::Stop() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopGraceMs);
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    Reap(false);
    if (pid_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Kill();
}

}  // namespace vantle::sim
