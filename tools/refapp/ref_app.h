// The app itself: the HTTP server on 127.0.0.1, its token, the discovery
// file, the journal and the injected faults.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "journal.h"
#include "options.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace vantle::refapp {

// Lines for the operator (stderr) and for scripts (stdout, one JSON
// object a line), each written whole.
class Console {
 public:
  explicit Console(bool verbose) : verbose_(verbose) {}
  void Event(const Json& event);
  void Note(const std::string& text);
  void Detail(const std::string& text);  // only with --verbose

 private:
  std::mutex mutex_;
  const bool verbose_;
};

// What one POST is answered with.
struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::string word;  // short name of the outcome, for the console
};

class RefApp {
 public:
  RefApp(RefAppOptions options, std::unique_ptr<Journal> journal);
  ~RefApp();
  RefApp(const RefApp&) = delete;
  RefApp& operator=(const RefApp&) = delete;

  // Serves until RequestStop, through any outages; returns the exit code.
  int Run();
  // Makes Run return soon; safe from any thread. reason is for the console.
  void RequestStop(const std::string& reason);

 private:
  class Server;
  struct Ticket {
    std::uint64_t number = 0;
    std::string token;  // the token in force when the request arrived
    bool fail = false;
    bool empty = false;
    bool delay = false;
    bool rotate_token = false;
    bool outage = false;
  };

  std::unique_ptr<Server> NewServer();
  // Listens, and after each outage listens again on a new port, until a
  // stop; returns the exit code.
  int ServeThroughOutages();
  std::unique_ptr<Server> BindServer(int port, int avoid_port, int* bound);
  // Writes the discovery file and prints the ready or listening line.
  bool PublishAddress(int port, bool first);
  // Until a stop, an outage, or the server's own end.
  void ServeUntilInterrupted(Server& server);

  void HandlePost(EntryKind kind, const httplib::Request& request, httplib::Response& response,
                  Server& server);
  void HandleGet(EntryKind kind, const httplib::Request& request, httplib::Response& response);
  Ticket TakeTicket();
  Answer Judge(EntryKind kind, const httplib::Request& request, const std::string& token);
  Answer Journalize(EntryKind kind, const httplib::Request& request, Json body);
  void RotateToken(std::uint64_t number);
  void BeginOutage(Server& server, std::uint64_t number);
  bool PublishDiscoveryFile();  // with state_mutex_ held

  // True when a stop was requested before the time was up.
  bool WaitForStop(double seconds);

  const RefAppOptions options_;
  const std::unique_ptr<Journal> journal_;
  Console console_;

  std::mutex state_mutex_;  // the token, the address, the request count and the discovery file
  std::string token_;
  std::string base_url_;
  std::string discovery_text_;  // what this app last wrote to the discovery file
  std::uint64_t post_count_ = 0;

  std::mutex control_mutex_;  // the flags that end a period of listening
  std::condition_variable control_changed_;
  bool stop_requested_ = false;
  std::string stop_reason_;
  bool outage_requested_ = false;
  bool listener_done_ = false;
};

}  // namespace vantle::refapp
