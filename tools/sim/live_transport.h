// Real HTTP for the simulated host (Linux builds): each POST that the study
// starts is made with libcurl's multi interface, one at a time, and advanced
// only by non-blocking polls, so that no call of the study ever waits. Each
// request goes over a connection of its own, so that libcurl never sends a
// request again by itself (as it does when a reused connection turns out to
// have closed): every request that the app sees is one that the study
// started and the transcript shows.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>

#include "memory_host.h"

namespace vantle::sim {

struct LiveAnswer {
  long status = 0;  // the HTTP status; 0 for a transport failure
  // The response body; for an empty one "HTTP <status> with an empty body";
  // for a failure a short JSON text naming it. Never empty.
  std::string text;
};

class LiveTransport {
 public:
  static constexpr long kConnectTimeoutMs = 5'000;
  // The time an app has to answer, as the app developers' guide gives it:
  // the bridge guide's example limit, well inside the study's 15 seconds, so
  // that a hanging server never holds up the retry.
  static constexpr long kTransferTimeoutMs = 10'000;
  static constexpr size_t kMaxResponseBytes = 4 << 20;

  // loopback_only: refuse every URL whose host is not this machine's
  // loopback address (127.x.x.x, localhost, [::1]), and use no proxy.
  explicit LiveTransport(bool loopback_only = false);
  ~LiveTransport();
  LiveTransport(const LiveTransport&) = delete;
  LiveTransport& operator=(const LiveTransport&) = delete;

  // Starts the POST with the URL, headers and body the study gave. False
  // while the previous transfer is still running, when a header cannot be
  // sent as given (a line break in it), or when the URL leaves this machine
  // while loopback_only; *refusal then says why.
  bool Start(const testing::Post& post, std::string* refusal);
  // Moves the running transfer on without waiting; returns its answer once
  // it has finished.
  std::optional<LiveAnswer> Poll();
  // Lets the running transfer progress for the given wall time.
  void Wait(std::chrono::milliseconds duration);

 private:
  static size_t Receive(char* data, size_t size, size_t count, void* self);
  void Finish();

  bool loopback_only_ = false;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;           // the running transfer
  curl_slist* headers_ = nullptr;  // its header lines
  std::string body_;
  bool too_large_ = false;
};

// Whether the URL's host is this machine's loopback address: an IPv4
// address 127.x.x.x, localhost, or [::1].
bool IsLoopbackUrl(const std::string& url);

// The text delivered for a transport failure: names the failure and holds
// none of the words the study looks for in an answer.
std::string TransportFailureText(const std::string& reason, int code);

}  // namespace vantle::sim
