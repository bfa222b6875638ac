// A small HTTP server on 127.0.0.1, for vantle-bridge-check and the
// stand-in app: one thread per connection, one request per connection
// (read up to its Content-Length), answered by a handler. It listens on the
// loopback address only and never connects anywhere.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantle::bridge_check {

struct ReceivedRequest {
  std::string method;
  std::string path;
  // Names in lower case; the values of a repeated header joined by ", ".
  std::map<std::string, std::string> headers;
  std::string body;
};

// The whole HTTP/1.1 answer with a JSON body, closing the connection.
std::string HttpAnswer(int status, const char* reason, const std::string& body);

class LoopbackServer {
 public:
  // The answer to a request (the whole HTTP text), or nothing to hold the
  // connection open without a byte until Stop. stopping turns true on Stop.
  using Handler =
      std::function<std::optional<std::string>(const ReceivedRequest&, const std::atomic<bool>&)>;

  LoopbackServer() = default;
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Listens on port (0: a free one) of 127.0.0.1; false when it cannot.
  bool Start(Handler handler, int port = 0);
  // Stops listening and ends every held connection.
  void Stop();
  int port() const { return port_; }
  std::vector<ReceivedRequest> Received() const;

 private:
  void AcceptLoop();
  void Serve(long long connection);

  Handler handler_;
  long long listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> serving_{0};
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> received_;
  bool accepting_ = false;
};

}  // namespace vantle::bridge_check
