// The app under test, run by an app check (--app-command): its command
// line, given to /bin/sh with LOCALAPPDATA set to the app's folder, in a
// process group of its own, so that a hard kill ends every process of it at
// once, as a crash would. Its standard output goes to vantle-sim's standard
// error, beside the other messages for people, never into a transcript
// written to standard output. POSIX only, like live mode.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace vantle::sim {

class AppProcess {
 public:
  AppProcess(std::string command, std::string local_app_data);
  ~AppProcess();  // stops the app when it still runs
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  // Starts the command. False with the reason when it cannot be started.
  bool Start(std::string* error);
  // The exit status once the app has ended by itself (128 + the signal
  // for one ended by a signal); nothing while it runs. Does not wait.
  std::optional<int> Ended();
  // Ends every process of the app at once (SIGKILL) and waits for it.
  void Kill();
  // Asks the app to stop (SIGTERM), gives it kStopGraceMs, then kills what
  // is left of it.
  void Stop();

  static constexpr int kStopGraceMs = 5'000;

 private:
  void Reap(bool wait);

  std::string command_;
  std::string local_app_data_;
  pid_t pid_ = -1;  // also the process group's id; -1: not running
  std::optional<int> status_;
};

}  // namespace vantle::sim
