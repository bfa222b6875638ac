/*
 * Runs one POST at a time on a libcurl multi handle. Start checks the request, builds an easy
 * handle and gives it a first push; Poll and Wait move it on, and libcurl calls Receive with
 * pieces of the body during those pushes. Only Poll takes the result out, after which Finish frees
 * what belonged to the transfer, so that Start can be called again. A transfer that ends during
 * Wait stays in place until the next Poll.
 */
#include "live_transport.h"

#include <algorithm>
#include <thread>


namespace vantle::sim {

namespace {

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

bool IsLoopbackHost(const std::string& host) {
  if (host == "[::1]") return true;
  std::string lower;
  // Changes only ASCII letters, whatever the locale: 'A' is 65 and 'a' is 97.
  for (const char c : host) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  if (lower == "localhost") return true;
  // Four decimal parts, the first 127.
  int parts = 0;
  size_t start = 0;
  while (start <= host.size()) {
    const size_t end = std::min(host.find('.', start), host.size());
    const std::string part = host.substr(start, end - start);
    // Length and digits are tested before std::stoi, which would throw on other text.
    if (part.empty() || part.size() > 3 ||
        part.find_first_not_of("0123456789") != std::string::npos || std::stoi(part) > 255) {
      return false;
    }
    if (parts == 0 && part != "127") return false;
    ++parts;
    start = end + 1;
  }
  return parts == 4;
}

}  // namespace

bool IsLoopbackUrl(const std::string& url) {
  CURLU* parsed = curl_url();
  char* host = nullptr;
  // Split by the library that also makes the transfer, so that user information ahead of an @ is
  // not taken for the host. The && chain keeps a null host from reaching IsLoopbackHost.
  const bool loopback = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                        IsLoopbackHost(host);
  curl_free(host);
  curl_url_cleanup(parsed);
  return loopback;
}

std::string TransportFailureText(const std::string& reason, int code) {
  // The words by which the study judges an answer, none of which may appear.
  static constexpr const char* kAnswerWords[] = {"\"status\"",   "accepted",
                                                 "reconciled",   "unauthorized",
                                                 "invalid_fill", "invalid_position"};
  const std::string written = "transfer failed: " + reason;
  // If a word turns up, the whole reason gives way to the number: code 28 becomes "transfer
  // failed: libcurl error 28".
  for (const char* word : kAnswerWords) {
    if (written.find(word) != std::string::npos) {
      return "transfer failed: libcurl error " + std::to_string(code);
    }
  }
  return written;
}

LiveTransport::LiveTransport(bool loopback_only) : loopback_only_(loopback_only) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = curl_multi_init();
}

LiveTransport::~LiveTransport() {
  // The easy handle has to leave the multi handle before that is cleaned up, and the global
  // cleanup comes after both.
  Finish();
  curl_multi_cleanup(multi_);
  curl_global_cleanup();
}

void LiveTransport::Finish() {
  if (easy_ != nullptr) {
    curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
    easy_ = nullptr;
  }
  // Freed after the easy handle, which uses the list without copying it. A null list is accepted.
  curl_slist_free_all(headers_);
  headers_ = nullptr;
  // Poll may have moved the body out, which leaves its content unspecified; the next transfer must
  // start from an empty one.
  body_.clear();
  too_large_ = false;
}

size_t LiveTransport::Receive(char* data, size_t size, size_t count, void* self) {
  auto& transport = *static_cast<LiveTransport*>(self);
  const size_t bytes = size * count;
  // A body of exactly kMaxResponseBytes, 4,194,304 bytes, still passes; one byte more ends the
  // transfer.
  if (transport.body_.size() + bytes > kMaxResponseBytes) {
    transport.too_large_ = true;
    return 0;  // ends the transfer with a write error
  }
  transport.body_.append(data, bytes);
  return bytes;
}

bool LiveTransport::Start(const testing::Post& post, std::string* refusal) {
  if (easy_ != nullptr) {
    *refusal = "the previous transfer is still running";
    return false;
  }
  if (loopback_only_ && !IsLoopbackUrl(post.url)) {
    *refusal =
        "the URL's host is not this machine's loopback address, and an app check sends "
        "nothing beyond it";
    return false;
  }
  curl_slist* headers = nullptr;
  for (const testing::Header& header : post.headers) {
    // A line break would let one value become several header lines, and a colon in the name would
    // move the point where the value starts.
    if (header.name.empty() || header.name.find(':') != std::string::npos ||
        HasLineBreak(header.name) || HasLineBreak(header.value)) {
      curl_slist_free_all(headers);
      *refusal = "a header that cannot be sent as given (empty name, colon or line break)";
      return false;
    }
    // "Name;" is libcurl's way of sending a header with an empty value.
    const std::string line =
        header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    headers = curl_slist_append(headers, line.c_str());
  }
  // A name with a colon and nothing after it removes the header that libcurl would add, unlike the
  // semicolon form above.
  headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip

  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, post.url.c_str());
  // Other schemes fail in the transfer. Redirects are not followed, as that is libcurl's default,
  // so a 3xx status is itself the answer.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  // Set before the body, because libcurl copies as many bytes as the size says; without it the
  // copy would end at the first null byte.
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post.body.size()));
  curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, post.body.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, kTransferTimeoutMs);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // A connection of its own for each request, closed after it: no request
  // goes over a kept-alive connection that may have closed meanwhile, which
  // libcurl would answer by sending the request again unseen.
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  // The asterisk matches every host, so that a proxy named in the environment is not used either.
  if (loopback_only_) curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &LiveTransport::Receive);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_multi_add_handle(multi_, easy);
  // From here on Finish owns both the handle and the header list.
  easy_ = easy;
  headers_ = headers;
  int running = 0;
  curl_multi_perform(multi_, &running);  // sends what it can without waiting
  return true;
}

std::optional<LiveAnswer> LiveTransport::Poll() {
  if (easy_ == nullptr) return std::nullopt;
  int running = 0;
  curl_multi_perform(multi_, &running);
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg != CURLMSG_DONE || message->easy_handle != easy_) continue;
    LiveAnswer answer;
    // Copied out now, since the message is no longer valid once Finish removes the handle.
    const CURLcode result = message->data.result;
    // Holds for every complete HTTP exchange, a 500 included; the status tells those apart.
    if (result == CURLE_OK) {
      curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &answer.status);
      answer.text = std::move(body_);
      // An empty text would read as no answer yet to the study.
      if (answer.text.empty()) {
        answer.text = "HTTP " + std::to_string(answer.status) + " with an empty body";
      }
    } else {
      // When Receive stops the transfer, libcurl reports just a write error, so the flag supplies
      // the real cause.
      const std::string reason =
          too_large_ ? "response larger than " + std::to_string(kMaxResponseBytes) + " bytes"
                     : curl_easy_strerror(result);
      answer.text = TransportFailureText(reason, static_cast<int>(result));
    }
    Finish();
    return answer;
  }
  return std::nullopt;
}

void LiveTransport::Wait(std::chrono::milliseconds duration) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + duration;
  for (;;) {
    const Clock::duration left = end - Clock::now();
    if (left <= Clock::duration::zero()) return;
    if (easy_ == nullptr) {
      std::this_thread::sleep_until(end);
      return;
    }
    // The poll waits whole milliseconds: round up, so that a pause is never
    // cut short (the loop ends once the end is reached).
    const auto poll_ms = std::chrono::ceil<std::chrono::milliseconds>(left);
    // Returns early when the connection has activity, so the loop works out the time left again.
    // With 0.4 ms left it waits 1 ms; rounding down would give 0 and spin.
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(poll_ms.count()), nullptr);
    int running = 0;
    curl_multi_perform(multi_, &running);
  }
}

}  // namespace vantle::sim
