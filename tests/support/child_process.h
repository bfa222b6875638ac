// A program that a test starts and waits for: its standard output and error
// go to files, and on POSIX its output may go to a pipe and its environment
// may be given whole.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "localfiles/paths.h"

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace vantle::testing {

struct ChildOptions {
  std::vector<std::string> arguments;  // UTF-8; arguments[0] is the program's path
  NativeString stdout_path;            // empty: the output is discarded
  NativeString stderr_path;            // empty: the output is discarded
#ifndef _WIN32
  int stdout_fd = -1;  // when not -1, standard output goes there instead
  std::optional<std::vector<std::string>> environment;  // "NAME=value"; nothing: this process's
#endif
};

class ChildProcess {
 public:
  explicit ChildProcess(const ChildOptions& options);
  ~ChildProcess();  // kills the program when it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const;
#ifndef _WIN32
  pid_t pid() const { return pid_; }
#endif

  // The exit code once the program has ended, waiting at most deadline;
  // -1 when it was ended by a signal, never started, or still runs.
  int Wait(std::chrono::milliseconds deadline);

  // Ends the program at once and waits for it.
  void Kill();

 private:
#ifdef _WIN32
  void* process_ = nullptr;  // the process's HANDLE
#else
  pid_t pid_ = -1;
#endif
};

}  // namespace vantle::testing
