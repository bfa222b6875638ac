// The app's answer to the request in flight: what it says, and what the
// study does with it.
#pragma once

#include <string_view>

#include "exchange/exchange_call.h"

namespace vantle {

enum class ResponseOutcome { accepted, unauthorized, invalid, transient };

// The outcome of an answer text: "status" in quotes together with
// "accepted" or "reconciled" is accepted; then "unauthorized"; then
// "invalid_fill" or "invalid_position"; anything else is transient. Exact,
// case-sensitive searches anywhere in the text.
ResponseOutcome ClassifyResponse(std::string_view answer) noexcept;

// Acts on the answer to the request in flight (a fill or a snapshot):
// accepted moves past the fill or records the answered snapshot; invalid
// does the same and reports the answer, quoted; unauthorized and transient
// report the problem once and close the retry gate (RetryTimer).
void HandleResponse(const ExchangeCall& call, std::string_view answer);

}  // namespace vantle
