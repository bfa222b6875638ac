/*
 * Packs the state line's facts into one stored integer, the wait reason in the low eight bits and
 * the clear-text mark above them, so that each can change without disturbing the other.
 */
#include "exchange/status_facts.h"

namespace vantle {

namespace {

// Sets the facts to value when they differ, so that a call that changes
// nothing writes nothing.
void SetFacts(const ExchangeCall& call, int32_t value) noexcept {
  int32_t& facts = call.state.status.Int<"status_facts">();
  if (facts != value) facts = value;
}

}  // namespace

WaitReason ReasonOfRetriedAnswer(std::string_view answer) noexcept {
  // The host's own text for a transfer that ended without an answer.
  return answer.starts_with("transfer failed: ") ? WaitReason::kUnreachable : WaitReason::kAppError;
}

// Replaces the reason and keeps the mark: 0x104 with kTokenRejected becomes 0x105, and kNone then
// leaves 0x100.
void NoteFailure(const ExchangeCall& call, WaitReason reason) noexcept {
  if (!call.host.OffersStatusText()) return;
  const int32_t facts = call.state.status.Int<"status_facts">();
  SetFacts(call, (facts & ~kReasonFacts) | static_cast<int32_t>(reason));
}

void NoteAnswered(const ExchangeCall& call) noexcept { NoteFailure(call, WaitReason::kNone); }

void NoteClearText(const ExchangeCall& call, bool clear_text) noexcept {
  if (!call.host.OffersStatusText()) return;
  const int32_t facts = call.state.status.Int<"status_facts">();
  SetFacts(call, clear_text ? facts | kClearTextFact : facts & ~kClearTextFact);
}

// The time is read from the host's list, so index must still be listed there; the response handler
// calls this only for an index of 0 or more.
void NoteConfirmedFill(const ExchangeCall& call, int32_t index) noexcept {
  if (!call.host.OffersStatusText()) return;
  call.state.status.Double<"status_last_fill">() = WholeSeconds(call.host.GetFill(index).date_time);
}

void ForgetBindingFacts(const StatusState& status) noexcept {
  // Masking with the mark drops the reason: 0x105 becomes 0x100.
  status.Int<"status_facts">() &= kClearTextFact;
  status.Double<"status_last_fill">() = 0.0;
  status.Int<"status_since_fill">() = 0;
}

double WholeSeconds(vantle_date_time time) noexcept {
  constexpr int64_t kMicrosecondsPerSecond = 1'000'000;
  int64_t seconds = time / kMicrosecondsPerSecond;
  // Division truncates toward zero, so a negative time with a remainder needs one less: -1,500,000
  // gives -1, then -2.
  if (time % kMicrosecondsPerSecond < 0) --seconds;
  return static_cast<double>(seconds);
}

}  // namespace vantle
