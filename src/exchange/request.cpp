#include "exchange/request.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "exchange/endpoint.h"
#include "exchange/known_tokens.h"
#include "exchange/reporting.h"
#include "exchange/response.h"
#include "exchange/status_facts.h"
#include "payload/control_bytes.h"
#include "payload/hidden_tokens.h"
#include "payload/text_concat.h"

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

// "sierra/" followed by the version of the requests' form.
constexpr const char* kSenderHeaderValue = "sierra/1.5.0";
static_assert(std::string_view(kSenderHeaderValue).substr(7) == kRequestFormVersion);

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

// Says for each base URL other than the one last warned of that the token goes
// unencrypted over the network; the request goes all the same, because the
// address is the trader's choice. The URL is shown with every known token
// hidden (KnownTokens, from what this attempt resolved: the discovery file
// is not read again). The token about to be sent is among them: it is the
// Token override or the file's token of this very read.
void WarnOfClearTextToken(const ExchangeCall& call, const EndpointCredentials& endpoint) {
  const bool clear_text = IsClearTextToAnotherMachine(endpoint.base_url);
  NoteClearText(call, clear_text);
  if (!clear_text) return;
  call.state.notices.clear_text().Tell(endpoint.base_url, [&] {
    const KnownTokens known(call.state.request, call.inputs.overrides, endpoint.file_token);
    ReportMessage(call.host, call.os,
                  Concat({"Vantle: the token goes unencrypted to ",
                          WithTokensHidden(endpoint.base_url, known.tokens()),
                          " (plain http:// to another machine): anyone on the network in between "
                          "can read it. Use https:// or an address on this machine. Sending "
                          "anyway."})
                      .c_str());
  });
}

}  // namespace

void SubmitPost(const ExchangeCall& call, RequestKind kind, const char* body, int32_t subject) {
  const ForwarderState& state = call.state;
  const bool is_fill = kind == RequestKind::fill;
  const EndpointCredentials endpoint = ResolveEndpointCredentials(call.inputs.overrides, call.os);

  if (endpoint.token.empty()) {
    ReportProblemOnce(call.host, call.os, is_fill ? kNoTokenFill : kNoTokenPosition,
                      state.notices.problem());
    NoteFailure(call, WaitReason::kNoToken);
    state.request.retry().Close(call.now_days);
    return;
  }
  // A value from a file or an input must not be able to add headers or
  // change where the request goes.
  const bool token_bad = HasControlBytes(endpoint.token);
  const bool url_bad = HasControlBytes(endpoint.base_url);
  if (token_bad || url_bad) {
    ReportProblemOnce(call.host, call.os, UnsafeEndpointMessage(kind, token_bad, url_bad).c_str(),
                      state.notices.problem());
    NoteFailure(call, WaitReason::kBadEndpoint);
    state.request.retry().Close(call.now_days);
    return;
  }

  WarnOfClearTextToken(call, endpoint);

  // The host copies every text it is handed.
  const std::string authorization = Concat({"Bearer ", endpoint.token});
  const vantle_http_header headers[3] = {
      {"Authorization", authorization.c_str()},
      {"Content-Type", "application/json"},
      {"X-Vantle-Sidecar", kSenderHeaderValue},
  };
  const std::string url = Concat({endpoint.base_url, is_fill ? "/v1/fills" : "/v1/position"});

  if (!call.host.StartHttpPost(url.c_str(), body, headers, 3)) {
    ReportProblemOnce(call.host, call.os, is_fill ? kStartFailedFill : kStartFailedPosition,
                      state.notices.problem());
    NoteFailure(call, WaitReason::kStartRefused);
    state.request.retry().Close(call.now_days);
    return;
  }
  if (call.host.HasHttpResponse()) call.host.ClearHttpResponse();
  state.request.Double<"request_sent_at">() = call.now_days;
  state.request.retry().Clear();
  state.request.Int<"request_in_flight">() = 1;
  state.request.Int<"sent_token_hash">() = static_cast<int32_t>(TokenHash(endpoint.token));
  state.request.Int<"sent_token_length">() =
      static_cast<int32_t>(std::min<std::size_t>(endpoint.token.size(), 0x7FFFFFFF));
  if (is_fill) {
    state.request.Int<"in_flight_is_position">() = 0;
    state.request.Int<"in_flight_fill_index">() = subject;
  } else {
    state.request.Int<"in_flight_is_position">() = 1;
    state.request.Int<"in_flight_net">() = subject;
  }
}

void ProcessInFlightRequest(const ExchangeCall& call) {
  const ForwarderState& state = call.state;
  if (!call.host.HasHttpResponse()) {
    const double sent_at = state.request.Double<"request_sent_at">();
    if (sent_at > 0.0 && (call.now_days - sent_at) * kSecondsPerDay > kRequestTimeoutSeconds) {
      ReportProblemOnce(call.host, call.os, kTimedOut, state.notices.problem());
      NoteFailure(call, WaitReason::kTimedOut);
      state.request.Int<"request_in_flight">() = 0;
      state.request.retry().Close(call.now_days);
    }
    return;
  }
  // The answer is read in place: classified whole, quoted in part. The
  // request is done once its answer is handled, so that a call stopped on
  // the way handles the same answer again rather than send the request anew.
  HandleResponse(call, call.host.HttpResponseText());
  state.request.Int<"request_in_flight">() = 0;
}

}  // namespace vantle
