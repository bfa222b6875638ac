// Runs vantle-refapp as a child process and talks to it over HTTP.
#pragma once

#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.h"

namespace vantle::e2e {

using nlohmann::json;
using namespace std::chrono_literals;

// One vantle-refapp process with its own LOCALAPPDATA. The constructor
// waits (bounded) for the ready line; the destructor kills what is left.
class RefAppProcess {
 public:
  RefAppProcess(const std::string& local_app_data, const std::vector<std::string>& arguments);
  ~RefAppProcess();
  RefAppProcess(const RefAppProcess&) = delete;
  RefAppProcess& operator=(const RefAppProcess&) = delete;

  bool ready() const { return !ready_event_.is_null(); }
  const json& ready_event() const { return ready_event_; }
  const std::string& base_url() const { return base_url_; }
  pid_t pid() const { return process_ ? process_->pid() : -1; }

  // The next JSON line on stdout, or nothing when none comes in time.
  std::optional<json> NextEvent(std::chrono::milliseconds deadline);
  // Sends the signal and waits for the exit: the exit code, or -1 when the
  // process did not exit normally in time.
  int Stop(int signal = SIGTERM, std::chrono::milliseconds deadline = 10s);
  // Waits for an exit without sending anything.
  int WaitForExit(std::chrono::milliseconds deadline);
  std::string StderrText() const;

 private:
  std::optional<testing::ChildProcess> process_;
  int stdout_fd_ = -1;
  std::string stdout_buffer_;
  std::string stderr_path_;
  json ready_event_;
  std::string base_url_;
};

struct ProgramRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs vantle-refapp to its end (bounded) with LOCALAPPDATA as given
// (nullopt: unset).
ProgramRun RunRefApp(const std::vector<std::string>& arguments,
                     const std::optional<std::string>& local_app_data,
                     const std::string& scratch_folder);

struct Reply {
  int status = 0;  // 0: no answer (connection refused, time-out, ...)
  std::string body;
  std::string content_type;
  std::string request_number;  // the X-Refapp-Request header
};

// An "Authorization" value of nullopt sends no such header; an empty
// content type sends no Content-Type header.
Reply Post(const std::string& base_url, const std::string& path,
           const std::optional<std::string>& authorization, const std::string& body,
           const std::string& content_type = "application/json",
           std::chrono::milliseconds read_timeout = 10s);
// With the three headers that the study sends, in its order.
Reply PostAsStudy(const std::string& base_url, const std::string& path, const std::string& token,
                  const std::string& body);
Reply Get(const std::string& base_url, const std::string& path,
          const std::optional<std::string>& authorization);
Reply Send(const std::string& base_url, const std::string& method, const std::string& path,
           const std::string& authorization);
// Writes the bytes on a fresh connection and returns what comes back, up
// to the end of the answer's header.
std::string SendRawBytes(const std::string& base_url, const std::string& bytes);

std::string Bearer(const std::string& token);

// The discovery file below a LOCALAPPDATA folder, parsed (null if absent
// or not JSON).
json ReadDiscovery(const std::string& local_app_data);
std::string DiscoveryPath(const std::string& local_app_data);
std::string JournalPath(const std::string& local_app_data);
std::vector<json> JournalLines(const std::string& local_app_data);  // unparsable lines as null
// How many times the app journaled each fill_id.
std::map<std::string, int> JournaledFillIds(const std::string& local_app_data);

// The example fill and position bodies, as the study writes them.
std::string FillBody(const std::string& fill_id);
json FillJson(const std::string& fill_id);
std::string PositionBody(int net_position);

// The words that make the study read an answer as a verdict; an answer
// that is not meant as one must carry none of them.
bool HasVerdictWords(const std::string& text);

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreePort();

}  // namespace vantle::e2e
