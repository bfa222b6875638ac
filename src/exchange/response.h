// Judging the app's answer by the words it contains.
#pragma once

#include <string_view>

namespace vantle {

enum class ResponseOutcome { accepted, unauthorized, invalid, transient };

// The outcome of an answer text: "status" in quotes together with
// "accepted" or "reconciled" is accepted; then "unauthorized"; then
// "invalid_fill" or "invalid_position"; anything else is transient. Exact,
// case-sensitive searches anywhere in the text.
ResponseOutcome ClassifyResponse(std::string_view answer) noexcept;

}  // namespace vantle
