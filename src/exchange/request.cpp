#include "exchange/request.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "exchange/endpoint.h"
#include "exchange/response.h"
#include "localfiles/diagnostic_log.h"
#include "localfiles/discovery_file.h"
#include "payload/hidden_tokens.h"
#include "payload/json_text.h"
#include "payload/text_concat.h"
#include "study/inputs.h"

namespace vantle {

namespace {

constexpr const char* kNoTokenFill =
    "Vantle: no token found (sidecar.json missing and no Token override). Is the Vantle app "
    "running? Not sending this fill yet.";
constexpr const char* kNoTokenPosition =
    "Vantle: no token found for position POST (sidecar.json missing?). Retrying.";
constexpr const char* kStartFailedFill =
    "Vantle: failed to start HTTP POST (a prior request may still be in flight). Will retry.";
constexpr const char* kStartFailedPosition =
    "Vantle: failed to start position POST (a prior request may still be in flight). Will retry.";
constexpr const char* kTimedOut =
    "Vantle: request timed out with no response (server down?); will retry.";
constexpr const char* kUnauthorized =
    "Vantle: 401 unauthorized (token rejected). Re-reading sidecar.json and retrying. If this "
    "persists, restart Vantle or set the Token input.";
constexpr const char* kRestored = "Vantle: connection restored.";

// "sierra/" followed by the sender version.
constexpr const char* kSenderHeaderValue = "sierra/1.5.0";
static_assert(std::string_view(kSenderHeaderValue).substr(7) == kSenderVersion);

// Names which of the two values holds control bytes; the value itself is
// never quoted, because one of them is a secret.
std::string UnsafeEndpointMessage(RequestKind kind, bool token_bad, bool url_bad) {
  const std::string_view what = token_bad && url_bad ? "token and base URL contain"
                                : token_bad          ? "token contains"
                                                     : "base URL contains";
  if (kind == RequestKind::fill) {
    return Concat({"Vantle: ", what,
                   " control characters (check sidecar.json and the Token and Base URL "
                   "overrides). Not sending this fill yet."});
  }
  return Concat({"Vantle: ", what,
                 " control characters for position POST (check sidecar.json and the "
                 "overrides). Retrying."});
}

void CloseRetryGate(const CallContext& call) {
  call.retry_not_before() = call.now + kRetryDelayDays;
}

// The index after a fill, kept within the 32-bit range.
int32_t IndexAfter(int32_t index) noexcept {
  return index < std::numeric_limits<int32_t>::max() ? index + 1 : index;
}

void RestoreConnectionIfShown(const CallContext& call) {
  int32_t& shown = call.state.problem_shown();
  if (shown != 0) {
    ReportMessage(call.host, call.os, kRestored);
    shown = 0;
  }
}

void RecordAnsweredSnapshot(const CallContext& call, int32_t net) {
  const ForwarderState& state = call.state;
  state.last_answered_net() = net;
  state.snapshot_answered() = 1;
  if (net == 0) {
    state.excursion_pending() = 0;
    state.excursion_partial() = 0;
  }
}

// A message that ends in the answer as messages quote it (AppendQuotedAnswer),
// built in place: with the quoted part of any answer it needs no allocation.
// An app or a proxy that echoes the request's headers must not put a token
// into the logs: hidden are the token sent with the request being answered
// (known by its hash, whatever happened to the file or the inputs since),
// the Token override, and the discovery file's token as it is now, because
// an app that rejects the override may name the token it expects. With both
// overrides filled in the file is not read.
class AnswerMessage {
 public:
  AnswerMessage(const CallContext& call, std::initializer_list<std::string_view> before,
                std::string_view answer) {
    const ForwarderState& state = call.state;
    const std::string_view token_override = call.host.InputText(kInputTokenOverride);
    const bool file_in_use =
        token_override.empty() || call.host.InputText(kInputBaseUrlOverride).empty();
    JsonValueText file_token;
    if (file_in_use) {
      FileBytes file;
      ReadDiscoveryFile(call.os, &file);
      ExtractJsonString(file.view(), "token", &file_token);
    }
    const int32_t sent_length = state.sent_token_length();
    const HiddenToken tokens[] = {
        {static_cast<uint32_t>(state.sent_token_hash()),
         sent_length > 0 ? static_cast<uint32_t>(sent_length) : 0u,
         {}},
        TokenToHide(token_override),
        TokenToHide(file_token.view()),
    };
    std::size_t length = QuotedAnswerCapacity(answer.size());
    for (const std::string_view piece : before) length += piece.size();
    text_.Reserve(length);
    for (const std::string_view piece : before) text_.Append(piece);
    AppendQuotedAnswer(text_, answer, tokens);
  }
  AnswerMessage(const AnswerMessage&) = delete;
  AnswerMessage& operator=(const AnswerMessage&) = delete;

  const char* c_str() const noexcept { return text_.c_str(); }

 private:
  QuotedMessageText text_;
};

void HandleAnswer(const CallContext& call, std::string_view answer) {
  const ForwarderState& state = call.state;
  const bool is_position = state.in_flight_is_position() != 0;
  // The fill's index or the snapshot's net position, whichever was sent.
  const int32_t subject = is_position ? state.in_flight_net() : state.in_flight_fill_index();
  char subject_buffer[kNumberTextCapacity];
  const std::string_view subject_text(subject_buffer, FormatIntegerText(subject, subject_buffer));
  const std::string_view index = subject_text;
  const std::string_view net = subject_text;

  switch (ClassifyResponse(answer)) {
    case ResponseOutcome::accepted:
      if (is_position) {
        RecordAnsweredSnapshot(call, subject);
        ReportVerbose(call.host, call.os,
                      JoinedText({"Vantle: position snapshot accepted (net=", net, ")."}).c_str(),
                      call.verbose);
      } else {
        ReportVerbose(call.host, call.os,
                      JoinedText({"Vantle: fill #", index, " accepted by Vantle."}).c_str(),
                      call.verbose);
        call.fill_cursor() = IndexAfter(subject);
      }
      RestoreConnectionIfShown(call);
      return;
    case ResponseOutcome::unauthorized:
      ReportProblemOnce(call.host, call.os, kUnauthorized, state.problem_shown());
      CloseRetryGate(call);
      return;
    case ResponseOutcome::invalid:
      if (is_position) {
        RecordAnsweredSnapshot(call, subject);
        ReportMessage(call.host, call.os,
                      AnswerMessage(call,
                                    {"Vantle: position snapshot rejected as invalid (net=", net,
                                     "); skipping. Response: "},
                                    answer)
                          .c_str());
      } else {
        ReportMessage(call.host, call.os,
                      AnswerMessage(call,
                                    {"Vantle: fill #", index,
                                     " rejected as invalid; skipping it. Response: "},
                                    answer)
                          .c_str());
        call.fill_cursor() = IndexAfter(subject);
      }
      return;
    case ResponseOutcome::transient:
      if (is_position) {
        ReportProblemOnce(
            call.host, call.os,
            AnswerMessage(call,
                          {"Vantle: transient error on position POST; will retry. Response: "},
                          answer)
                .c_str(),
            state.problem_shown());
      } else {
        ReportProblemOnce(call.host, call.os,
                          AnswerMessage(call,
                                        {"Vantle: transient error sending fill #", index,
                                         "; will retry. Response: "},
                                        answer)
                              .c_str(),
                          state.problem_shown());
      }
      CloseRetryGate(call);
      return;
  }
}

}  // namespace

bool RetryGateOpen(double retry_not_before, double now) noexcept {
  return !(retry_not_before > 0.0 && retry_not_before > now);
}

bool HasControlBytes(std::string_view text) noexcept {
  // Eight bytes at a time: (x - 0x01..01 * n) & ~x & 0x80..80 is non-zero
  // exactly when some byte of x is below n, and a byte equals 0x7F when the
  // same byte of x ^ 0x7F..7F is below 1.
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighBits = 0x8080808080808080;
  const auto any_control = [](uint64_t word) {
    const uint64_t deletes = word ^ (kOnes * 0x7F);
    return (((word - kOnes * 0x20) & ~word) | ((deletes - kOnes) & ~deletes)) & kHighBits;
  };
  const auto load = [&text](std::size_t at) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    return word;
  };
  if (text.size() >= 8) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
      if (any_control(load(i)) != 0) return true;
    }
    // The last bytes in a word that overlaps the ones already tested.
    return i < text.size() && any_control(load(text.size() - 8)) != 0;
  }
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

void SubmitPost(const CallContext& call, RequestKind kind, const char* body, int32_t subject) {
  const ForwarderState& state = call.state;
  const bool is_fill = kind == RequestKind::fill;
  const ResolvedEndpoint endpoint(call.host, call.os);

  if (endpoint.token().empty()) {
    ReportProblemOnce(call.host, call.os, is_fill ? kNoTokenFill : kNoTokenPosition,
                      state.problem_shown());
    CloseRetryGate(call);
    return;
  }
  // A value from a file or an input must not be able to add headers or
  // change where the request goes.
  const bool token_bad = HasControlBytes(endpoint.token());
  const bool url_bad = HasControlBytes(endpoint.base_url());
  if (token_bad || url_bad) {
    ReportProblemOnce(call.host, call.os, UnsafeEndpointMessage(kind, token_bad, url_bad).c_str(),
                      state.problem_shown());
    CloseRetryGate(call);
    return;
  }

  // In place for usual lengths; the host copies every text it is handed.
  const JoinedText authorization({"Bearer ", endpoint.token()});
  const vantle_http_header headers[3] = {
      {"Authorization", authorization.c_str()},
      {"Content-Type", "application/json"},
      {"X-Vantle-Sidecar", kSenderHeaderValue},
  };
  const JoinedText url({endpoint.base_url(), is_fill ? "/v1/fills" : "/v1/position"});

  if (!call.host.StartHttpPost(url.c_str(), body, headers, 3)) {
    ReportProblemOnce(call.host, call.os, is_fill ? kStartFailedFill : kStartFailedPosition,
                      state.problem_shown());
    CloseRetryGate(call);
    return;
  }
  if (call.host.HasHttpResponse()) call.host.ClearHttpResponse();
  state.request_sent_at() = call.now;
  call.retry_not_before() = 0.0;
  call.request_in_flight() = 1;
  state.sent_token_hash() = static_cast<int32_t>(TokenHash(endpoint.token()));
  state.sent_token_length() =
      static_cast<int32_t>(std::min<std::size_t>(endpoint.token().size(), 0x7FFFFFFF));
  if (is_fill) {
    state.in_flight_is_position() = 0;
    state.in_flight_fill_index() = subject;
  } else {
    state.in_flight_is_position() = 1;
    state.in_flight_net() = subject;
  }
}

void ProcessInFlightRequest(const CallContext& call) {
  const ForwarderState& state = call.state;
  if (!call.host.HasHttpResponse()) {
    const double sent_at = state.request_sent_at();
    if (sent_at > 0.0 && (call.now - sent_at) * 86400.0 > kRequestTimeoutSeconds) {
      ReportProblemOnce(call.host, call.os, kTimedOut, state.problem_shown());
      call.request_in_flight() = 0;
      CloseRetryGate(call);
    }
    return;
  }
  call.request_in_flight() = 0;
  // The answer is read in place: classified whole, quoted in part.
  HandleAnswer(call, call.host.HttpResponseText());
}

}  // namespace vantle
