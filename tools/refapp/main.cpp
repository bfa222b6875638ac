// vantle-refapp: a stand-in for the Vantle journaling app (see --help).
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <string>
#include <thread>

#include "journal.h"
#include "options.h"
#include "ref_app.h"

int main(int argc, char** argv) {
  using namespace vantle::refapp;
  // A reader that went away must not end the app: writes then just fail.
  std::signal(SIGPIPE, SIG_IGN);
  // SIGINT and SIGTERM are taken by one thread with sigtimedwait; every
  // other thread, started later, inherits the blocked mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const ParsedCommandLine command_line = ParseCommandLine(argc, argv, std::getenv("LOCALAPPDATA"));
  if (!command_line.options) {
    std::fputs(command_line.message.c_str(), command_line.exit_code == 0 ? stdout : stderr);
    return command_line.exit_code;
  }
  const RefAppOptions& options = *command_line.options;
  std::string error;
  std::unique_ptr<Journal> journal = Journal::Open(options.journal, &error);
  if (!journal) {
    std::fprintf(stderr, "vantle-refapp: %s\n", error.c_str());
    return 1;
  }
  RefApp app(options, std::move(journal));

  std::atomic<bool> finished{false};
  std::thread signal_waiter([&] {
    const timespec poll{0, 100'000'000};
    while (!finished) {
      const int signal = sigtimedwait(&stop_signals, nullptr, &poll);
      if (signal == SIGINT || signal == SIGTERM) {
        app.RequestStop(signal == SIGINT ? "SIGINT" : "SIGTERM");
        return;
      }
    }
  });
  const int exit_code = app.Run();
  finished = true;
  signal_waiter.join();
  return exit_code;
}
