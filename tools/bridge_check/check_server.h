// The HTTP server of vantle-bridge-check on 127.0.0.1: it answers the probe's
// requests as its check session expects and keeps each request it received.
//
//   /check/1  {"status":"accepted","seq":1} after 1.5 s
//   /check/2  {"status":"accepted","seq":2} at once
//   /check/3  204 without a body
//   /check/4  401 with the body kCheck4Body
//   /check/5  no answer at all; the connection is held until Stop
//   other     404 {"error":"not a path of the check"}
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vantle::bridge_check {

inline constexpr const char* kCheck4Body = R"({"status":"unauthorized","seq":4})";

struct ReceivedRequest {
  std::string method;
  std::string path;
  // Names in lower case; the values of a repeated header joined by ", ".
  std::map<std::string, std::string> headers;
  std::string body;
};

class CheckServer {
 public:
  CheckServer() = default;
  ~CheckServer();
  CheckServer(const CheckServer&) = delete;
  CheckServer& operator=(const CheckServer&) = delete;

  // Listens on a free port of 127.0.0.1; false when it cannot.
  bool Start();
  // Stops listening and ends every held connection.
  void Stop();
  int port() const { return port_; }
  std::vector<ReceivedRequest> Received() const;

 private:
  void AcceptLoop();
  void Serve(long long connection);

  long long listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> serving_{0};
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> received_;
  bool accepting_ = false;
};

}  // namespace vantle::bridge_check
