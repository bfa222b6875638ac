// Examining the fill at the fill cursor and sending it to the app.
#pragma once

#include <cstdint>
#include <optional>

#include "study/call_context.h"

namespace vantle {

// The fill's quantity rounded to a whole size (quantity + 0.5, truncated).
// No value when that sum is below 1 or is too large for a signed 64-bit
// integer: NaN, infinities, negative values and values whose sum with 0.5
// stays below 1.0 (0.49999999999999994 + 0.5 is exactly 1.0, a size of 1).
std::optional<int64_t> RoundFillSize(double quantity) noexcept;

// Examines fill number fill_cursor: skips it (moving the cursor on) or
// hands its body to SubmitPost. One fill per call.
void ForwardNextFill(const CallContext& call);

}  // namespace vantle
