#include "exchange/response.h"

#include <cstdint>
#include <initializer_list>
#include <string>

#include "exchange/known_tokens.h"
#include "exchange/reporting.h"
#include "payload/hidden_tokens.h"
#include "payload/json_text.h"
#include "payload/text_concat.h"

namespace vantle {

namespace {

constexpr const char* kUnauthorized =
    "Vantle: 401 unauthorized (token rejected). Re-reading sidecar.json and retrying. If this "
    "persists, restart Vantle or set the Token input.";
constexpr const char* kRestored = "Vantle: connection restored.";

void RestoreConnectionIfShown(const ExchangeCall& call) {
  if (call.state.notices.problem().End()) ReportMessage(call.host, call.os, kRestored);
}

void RecordAnsweredSnapshot(const ExchangeCall& call, int32_t net) {
  const ForwarderState& state = call.state;
  state.snapshots.last_answered_net() = net;
  state.snapshots.answered() = 1;
  if (net == 0) {
    state.hold.excursion_pending() = 0;
    state.hold.excursion_partial() = 0;
  }
}

// The pieces before, followed by the answer as messages quote it
// (AppendQuotedAnswer), with every known token hidden: an app or a proxy
// that echoes the request's headers must not put a token into the logs.
std::string AnswerMessage(const ExchangeCall& call, std::initializer_list<std::string_view> before,
                          std::string_view answer) {
  std::string message = Concat(before);
  const KnownTokens known(call.state.request, call.inputs.overrides,
                          CurrentFileToken(call.inputs.overrides, call.os));
  AppendQuotedAnswer(message, answer, known.tokens());
  return message;
}

}  // namespace

ResponseOutcome ClassifyResponse(std::string_view answer) noexcept {
  const auto contains = [answer](std::string_view word) {
    return answer.find(word) != std::string_view::npos;
  };
  if (contains("\"status\"") && (contains("accepted") || contains("reconciled"))) {
    return ResponseOutcome::accepted;
  }
  if (contains("unauthorized")) return ResponseOutcome::unauthorized;
  if (contains("invalid_fill") || contains("invalid_position")) return ResponseOutcome::invalid;
  return ResponseOutcome::transient;
}

void HandleResponse(const ExchangeCall& call, std::string_view answer) {
  const ForwarderState& state = call.state;
  const bool is_position = state.request.is_position() != 0;
  // The fill's index or the snapshot's net position, whichever was sent.
  const int32_t subject = is_position ? state.request.net() : state.request.fill_index();
  const std::string subject_text = IntegerText(subject);

  switch (ClassifyResponse(answer)) {
    case ResponseOutcome::accepted:
      if (is_position) {
        RecordAnsweredSnapshot(call, subject);
        ReportVerbose(
            call.host, call.os,
            Concat({"Vantle: position snapshot accepted (net=", subject_text, ")."}).c_str(),
            call.inputs.verbose);
      } else {
        ReportVerbose(call.host, call.os,
                      Concat({"Vantle: fill #", subject_text, " accepted by Vantle."}).c_str(),
                      call.inputs.verbose);
        state.forwarding.fill_cursor() = IndexAfter(subject);
      }
      RestoreConnectionIfShown(call);
      return;
    case ResponseOutcome::unauthorized:
      ReportProblemOnce(call.host, call.os, kUnauthorized, state.notices.problem());
      state.request.retry().Close(call.now);
      return;
    case ResponseOutcome::invalid:
      if (is_position) {
        RecordAnsweredSnapshot(call, subject);
        ReportMessage(call.host, call.os,
                      AnswerMessage(call,
                                    {"Vantle: position snapshot rejected as invalid (net=",
                                     subject_text, "); skipping. Response: "},
                                    answer)
                          .c_str());
      } else {
        ReportMessage(call.host, call.os,
                      AnswerMessage(call,
                                    {"Vantle: fill #", subject_text,
                                     " rejected as invalid; skipping it. Response: "},
                                    answer)
                          .c_str());
        state.forwarding.fill_cursor() = IndexAfter(subject);
      }
      return;
    case ResponseOutcome::transient:
      ReportProblemOnce(
          call.host, call.os,
          (is_position
               ? AnswerMessage(call,
                               {"Vantle: transient error on position POST; will retry. Response: "},
                               answer)
               : AnswerMessage(call,
                               {"Vantle: transient error sending fill #", subject_text,
                                "; will retry. Response: "},
                               answer))
              .c_str(),
          state.notices.problem());
      state.request.retry().Close(call.now);
      return;
  }
}

}  // namespace vantle
