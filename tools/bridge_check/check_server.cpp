/*
 * Chooses the answer for each path of the bridge check; LoopbackServer does the listening and
 * calls CheckAnswer, where nullopt means that no answer is sent.
 */
#include "check_server.h"

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace vantle::bridge_check {

namespace {

std::optional<std::string> CheckAnswer(const ReceivedRequest& request,
                                       const std::atomic<bool>& stopping) {
  if (request.path == "/check/1") {
    // 30 waits of 50 ms make the 1.5 s delay. Checking stopping before each one lets a shutdown
    // cut it short after at most about one wait.
    for (int i = 0; i < 30 && !stopping; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return HttpAnswer(200, "OK", R"({"status":"accepted","seq":1})");
  }
  if (request.path == "/check/2") return HttpAnswer(200, "OK", R"({"status":"accepted","seq":2})");
  if (request.path == "/check/3") return "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
  if (request.path == "/check/4") return HttpAnswer(401, "Unauthorized", kCheck4Body);
  // Held open without a byte: the host's own limit must end it.
  if (request.path == "/check/5") return std::nullopt;
  return HttpAnswer(404, "Not Found", R"({"error":"not a path of the check"})");
}

}  // namespace

bool CheckServer::Start() { return server_.Start(CheckAnswer); }

}  // namespace vantle::bridge_check
