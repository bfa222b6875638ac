// What the outcomes of the requests tell the state line on the chart
// (study/status_line.h): why the latest request failed, until the app
// answers one again; whether the token goes in clear text; and the time of
// the last fill that the app confirmed. Kept only for a host that shows the
// line: for any other host these do nothing, so that its stores and calls
// stay as they were.
#pragma once

#include <cstdint>
#include <string_view>

#include "exchange/exchange_call.h"

namespace vantle {

// Why fills or snapshots wait, as the state line says it.
enum class WaitReason : int32_t {
  kNone = 0,
  kNoToken = 1,        // no token: the app's discovery file is missing
  kBadEndpoint = 2,    // the token or the base URL holds control characters
  kStartRefused = 3,   // the host refused to start the request
  kTimedOut = 4,       // no answer within the time-out
  kTokenRejected = 5,  // the app answered unauthorized
  kUnreachable = 6,    // the host's transfer failed: no connection, say
  kAppError = 7,       // any other answer
};

// The mark in the facts for a token that goes in clear text.
inline constexpr int32_t kClearTextFact = 0x100;
// The bits of the facts that hold the reason.
inline constexpr int32_t kReasonFacts = 0xFF;

// The reason of an answer that the study retries: a transfer that the host
// reports as failed, or an answer of the app's.
WaitReason ReasonOfRetriedAnswer(std::string_view answer) noexcept;

// A request failed, or could not be started, for reason.
void NoteFailure(const ExchangeCall& call, WaitReason reason) noexcept;

// The app answered (accepted or invalid): nothing is failing any more.
void NoteAnswered(const ExchangeCall& call) noexcept;

// Whether the token of the request being started goes in clear text to
// another machine.
void NoteClearText(const ExchangeCall& call, bool clear_text) noexcept;

// The app confirmed fill index: its time is the last confirmed fill's.
void NoteConfirmedFill(const ExchangeCall& call, int32_t index) noexcept;

// The chart left its binding (account or symbol): forgets what the line
// says of that binding's fills and requests, the last confirmed fill, why
// the latest request failed, and the waiting fill whose time was read;
// whether the token goes in clear text is the address's, and stays.
void ForgetBindingFacts(const StatusState& status) noexcept;

// A host date-time in whole seconds (rounded down), as the state line keeps
// its times.
double WholeSeconds(vantle_date_time time) noexcept;

}  // namespace vantle
