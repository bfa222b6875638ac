#include "exchange/response.h"

#include <cstdint>
#include <initializer_list>
#include <string>

#include "exchange/known_tokens.h"
#include "exchange/reporting.h"
#include "exchange/status_facts.h"
#include "payload/hidden_tokens.h"
#include "payload/integer_text.h"
#include "payload/text_concat.h"

namespace vantle {

namespace {

constexpr const char* kUnauthorized =
    "Vantle: 401 unauthorized (token rejected). Re-reading sidecar.json and retrying. If this "
    "persists, restart Vantle or set the Token input.";
constexpr const char* kRestored = "Vantle: connection restored.";

void RestoreConnectionIfShown(const ExchangeCall& call) {
  // End() closes the problem's episode, so the next problem reaches the host's message log again;
  // its result decides whether the restored message is given.
  if (call.state.notices.problem().End()) ReportMessage(call.host, call.os, kRestored);
}

// Runs for a snapshot rejected as invalid too, which keeps the same net position from being sent
// over and over.
void RecordAnsweredSnapshot(const ExchangeCall& call, int32_t net) {
  const ForwarderState& state = call.state;
  state.snapshots.Int<"last_answered_net">() = net;
  state.snapshots.Int<"snapshot_answered">() = 1;
  // Only a flat snapshot can carry the excursion, so an answer for any other net must leave these
  // flags alone.
  if (net == 0) {
    state.hold.Int<"excursion_pending">() = 0;
    state.hold.Int<"excursion_partial">() = 0;
  }
}

// The pieces before, followed by the answer as messages quote it
// (AppendQuotedAnswer), with every known token hidden: an app or a proxy
// that echoes the request's headers must not put a token into the logs.
std::string AnswerMessage(const ExchangeCall& call, std::initializer_list<std::string_view> before,
                          std::string_view answer) {
  std::string message = Concat(before);
  // The file's token is asked for now, not when the request went out; the token actually sent is
  // still covered by the hash and length in the slot.
  const KnownTokens known(call.state.request, call.inputs.overrides,
                          CurrentFileToken(call.inputs.overrides, call.os));
  AppendQuotedAnswer(message, answer, known.tokens());
  return message;
}

}  // namespace

// The order of the tests settles mixed answers: a text with "status" in quotes and "accepted"
// counts as accepted even if "unauthorized" also occurs in it. The word "accepted" alone, or an
// empty text, falls through to transient.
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

namespace {

// How a fill's messages name it when the list no longer holds it:
// "Vantle: fill #? (the fill in flight when the list changed, no longer
// listed) accepted by Vantle."
constexpr std::string_view kFillNoLongerListed =
    "? (the fill in flight when the list changed, no longer listed)";

// The request that was in flight: a fill, named by its index, or a
// snapshot, named by its net position.
struct Answered {
  bool is_position;
  int32_t subject;
  std::string subject_text;
};

// Moves past the fill, or records the answered snapshot. A fill no longer
// listed leaves the cursor where the list's change put it.
void Settle(const ExchangeCall& call, const Answered& request) {
  if (request.is_position) {
    RecordAnsweredSnapshot(call, request.subject);
  } else if (request.subject >= 0) {
    call.state.forwarding.Int<"fill_cursor">() = IndexAfter(request.subject);
  }
}

void OnAccepted(const ExchangeCall& call, const Answered& request) {
  if (request.is_position) Settle(call, request);
  ReportVerbose(call.host, call.os,
                (request.is_position
                     ? Concat(
                           {"Vantle: position snapshot accepted (net=", request.subject_text, ")."})
                     : Concat({"Vantle: fill #", request.subject_text, " accepted by Vantle."}))
                    .c_str(),
                call.inputs.verbose);
  if (!request.is_position) {
    Settle(call, request);
    if (request.subject >= 0) NoteConfirmedFill(call, request.subject);
  }
  NoteAnswered(call);
  RestoreConnectionIfShown(call);
}

void OnInvalid(const ExchangeCall& call, const Answered& request, std::string_view answer) {
  if (request.is_position) Settle(call, request);
  ReportMessage(call.host, call.os,
                (request.is_position
                     ? AnswerMessage(call,
                                     {"Vantle: position snapshot rejected as invalid (net=",
                                      request.subject_text, "); skipping. Response: "},
                                     answer)
                     : AnswerMessage(call,
                                     {"Vantle: fill #", request.subject_text,
                                      " rejected as invalid; skipping it. Response: "},
                                     answer))
                    .c_str());
  if (!request.is_position) Settle(call, request);
  NoteAnswered(call);
}

void OnTransient(const ExchangeCall& call, const Answered& request, std::string_view answer) {
  ReportProblemOnce(
      call.host, call.os,
      (request.is_position
           ? AnswerMessage(call,
                           {"Vantle: transient error on position POST; will retry. Response: "},
                           answer)
           : AnswerMessage(call,
                           {"Vantle: transient error sending fill #", request.subject_text,
                            "; will retry. Response: "},
                           answer))
          .c_str(),
      call.state.notices.problem());
  NoteFailure(call, ReasonOfRetriedAnswer(answer));
  call.state.request.retry().Close(call.now_days);
}

}  // namespace

void HandleResponse(const ExchangeCall& call, std::string_view answer) {
  const RequestSlot& slot = call.state.request;
  const bool is_position = slot.Int<"in_flight_is_position">() != 0;
  // The fill's index or the snapshot's net position, whichever was sent.
  const int32_t subject =
      is_position ? slot.Int<"in_flight_net">() : slot.Int<"in_flight_fill_index">();
  // A fill that the list no longer holds (it changed while the request was
  // out) has no index to name.
  const Answered request{is_position, subject,
                         is_position || subject >= 0 ? IntegerText(subject)
                                                     : std::string(kFillNoLongerListed)};

  switch (ClassifyResponse(answer)) {
    case ResponseOutcome::accepted: OnAccepted(call, request); return;
    case ResponseOutcome::unauthorized:
      ReportProblemOnce(call.host, call.os, kUnauthorized, call.state.notices.problem());
      NoteFailure(call, WaitReason::kTokenRejected);
      slot.retry().Close(call.now_days);
      return;
    case ResponseOutcome::invalid: OnInvalid(call, request, answer); return;
    case ResponseOutcome::transient: OnTransient(call, request, answer); return;
  }
}

}  // namespace vantle
