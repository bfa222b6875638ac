#include "exchange/request.h"

#include <algorithm>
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
  call.state.retry_not_before() = call.now + kRetryDelayDays;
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

void RecordAnsweredSnapshot(const CallContext& call) {
  const ForwarderState& state = call.state;
  state.last_answered_net() = state.in_flight_net();
  state.snapshot_answered() = 1;
  if (state.in_flight_net() == 0) {
    state.excursion_pending() = 0;
    state.excursion_partial() = 0;
  }
}

// A message that ends in the answer as messages quote it (AppendQuotedAnswer),
// built with one allocation. An app or a proxy that echoes the request's
// headers must not put a token into the logs: hidden are the token sent with
// the request being answered (known by its hash, whatever happened to the
// file or the inputs since), the Token override, and the discovery file's
// token as it is now, because an app that rejects the override may name the
// token it expects. With both overrides filled in the file is not read.
std::string AnswerMessage(const CallContext& call, std::initializer_list<std::string_view> before,
                          std::string_view answer) {
  const ForwarderState& state = call.state;
  const std::string_view token_override = call.host.InputText(kInputTokenOverride);
  const bool file_in_use =
      token_override.empty() || call.host.InputText(kInputBaseUrlOverride).empty();
  const std::string file_token =
      file_in_use ? ExtractJsonString(ReadDiscoveryFile(call.os), "token") : std::string();
  const int32_t sent_length = state.sent_token_length();
  const HiddenToken tokens[] = {
      {static_cast<uint32_t>(state.sent_token_hash()),
       sent_length > 0 ? static_cast<uint32_t>(sent_length) : 0u,
       {}},
      TokenToHide(token_override),
      TokenToHide(file_token),
  };
  std::size_t length = QuotedAnswerCapacity(answer.size());
  for (const std::string_view piece : before) length += piece.size();
  std::string message;
  message.reserve(length);
  for (const std::string_view piece : before) message.append(piece);
  AppendQuotedAnswer(message, answer, tokens);
  return message;
}

void HandleAnswer(const CallContext& call, std::string_view answer) {
  const ForwarderState& state = call.state;
  const bool is_position = state.in_flight_is_position() != 0;
  const std::string index = IntegerText(state.in_flight_fill_index());
  const std::string net = IntegerText(state.in_flight_net());

  switch (ClassifyResponse(answer)) {
    case ResponseOutcome::accepted:
      if (is_position) {
        RecordAnsweredSnapshot(call);
        ReportVerbose(call.host, call.os,
                      Concat({"Vantle: position snapshot accepted (net=", net, ")."}).c_str(),
                      call.verbose);
      } else {
        ReportVerbose(call.host, call.os,
                      Concat({"Vantle: fill #", index, " accepted by Vantle."}).c_str(),
                      call.verbose);
        state.fill_cursor() = IndexAfter(state.in_flight_fill_index());
      }
      RestoreConnectionIfShown(call);
      return;
    case ResponseOutcome::unauthorized:
      ReportProblemOnce(call.host, call.os, kUnauthorized, state.problem_shown());
      CloseRetryGate(call);
      return;
    case ResponseOutcome::invalid:
      if (is_position) {
        RecordAnsweredSnapshot(call);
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
        state.fill_cursor() = IndexAfter(state.in_flight_fill_index());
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

bool RetryGateOpen(const ForwarderState& state, double now) noexcept {
  const double not_before = state.retry_not_before();
  return !(not_before > 0.0 && not_before > now);
}

bool HasControlBytes(std::string_view text) noexcept {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

void SubmitPost(const CallContext& call, RequestKind kind, const std::string& body, int32_t subject) {
  const ForwarderState& state = call.state;
  const bool is_fill = kind == RequestKind::fill;
  const EndpointCredentials endpoint = ResolveEndpointCredentials(call.host, call.os);

  if (endpoint.token.empty()) {
    ReportProblemOnce(call.host, call.os, is_fill ? kNoTokenFill : kNoTokenPosition,
                      state.problem_shown());
    CloseRetryGate(call);
    return;
  }
  // A value from a file or an input must not be able to add headers or
  // change where the request goes.
  const bool token_bad = HasControlBytes(endpoint.token);
  const bool url_bad = HasControlBytes(endpoint.base_url);
  if (token_bad || url_bad) {
    ReportProblemOnce(call.host, call.os, UnsafeEndpointMessage(kind, token_bad, url_bad).c_str(),
                      state.problem_shown());
    CloseRetryGate(call);
    return;
  }

  const std::string authorization = Concat({"Bearer ", endpoint.token});
  const std::string sender = Concat({"sierra/", kSenderVersion});
  const vantle_http_header headers[3] = {
      {"Authorization", authorization.c_str()},
      {"Content-Type", "application/json"},
      {"X-Vantle-Sidecar", sender.c_str()},
  };
  const std::string url = Concat({endpoint.base_url, is_fill ? "/v1/fills" : "/v1/position"});

  if (!call.host.StartHttpPost(url.c_str(), body.c_str(), headers, 3)) {
    ReportProblemOnce(call.host, call.os, is_fill ? kStartFailedFill : kStartFailedPosition,
                      state.problem_shown());
    CloseRetryGate(call);
    return;
  }
  if (!call.host.HttpResponseText().empty()) call.host.ClearHttpResponse();
  state.request_sent_at() = call.now;
  state.retry_not_before() = 0.0;
  state.request_in_flight() = 1;
  state.sent_token_hash() = static_cast<int32_t>(TokenHash(endpoint.token));
  state.sent_token_length() =
      static_cast<int32_t>(std::min<std::size_t>(endpoint.token.size(), 0x7FFFFFFF));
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
  const std::string_view response = call.host.HttpResponseText();
  if (response.empty()) {
    const double sent_at = state.request_sent_at();
    if (sent_at > 0.0 && (call.now - sent_at) * 86400.0 > kRequestTimeoutSeconds) {
      ReportProblemOnce(call.host, call.os, kTimedOut, state.problem_shown());
      state.request_in_flight() = 0;
      CloseRetryGate(call);
    }
    return;
  }
  state.request_in_flight() = 0;
  // The answer is read in place: classified whole, quoted in part.
  HandleAnswer(call, response);
}

}  // namespace vantle
