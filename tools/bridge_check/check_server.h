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

#include <vector>

#include "loopback_server.h"

namespace vantle::bridge_check {

inline constexpr const char* kCheck4Body = R"({"status":"unauthorized","seq":4})";

class CheckServer {
 public:
  // Listens on a free port of 127.0.0.1; false when it cannot.
  bool Start();
  // Stops listening and ends every held connection.
  void Stop() { server_.Stop(); }
  int port() const { return server_.port(); }
  std::vector<ReceivedRequest> Received() const { return server_.Received(); }

 private:
  LoopbackServer server_;
};

}  // namespace vantle::bridge_check
