// Examining the fill at the fill cursor and sending it to the app.
#pragma once

#include <cstdint>
#include <optional>

#include "study/call_context.h"

namespace vantle {

// The fill's quantity rounded to a whole size (quantity + 0.5, truncated).
// No value for quantities that do not give a size of at least 1: NaN,
// infinities, negative values, values below 0.5 and values too large for
// a signed 64-bit integer.
std::optional<int64_t> RoundFillSize(double quantity) noexcept;

// Examines fill number fill_cursor: skips it (moving the cursor on) or
// hands its body to SubmitPost. One fill per call.
void ForwardNextFill(const CallContext& call);

}  // namespace vantle
