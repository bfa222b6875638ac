#include "exchange/response.h"

namespace vantle {

namespace {
bool Contains(std::string_view text, std::string_view word) noexcept {
  return text.find(word) != std::string_view::npos;
}

// "invalid_fill" or "invalid_position" anywhere in text, in one search for
// their common beginning.
bool ContainsInvalidWord(std::string_view text) noexcept {
  constexpr std::string_view kStem = "invalid_";
  for (std::size_t found = text.find(kStem); found != std::string_view::npos;
       found = text.find(kStem, found + 1)) {
    const std::string_view rest = text.substr(found + kStem.size());
    if (rest.starts_with("fill") || rest.starts_with("position")) return true;
  }
  return false;
}
}  // namespace

ResponseOutcome ClassifyResponse(std::string_view answer) noexcept {
  if (Contains(answer, "\"status\"") &&
      (Contains(answer, "accepted") || Contains(answer, "reconciled"))) {
    return ResponseOutcome::accepted;
  }
  if (Contains(answer, "unauthorized")) return ResponseOutcome::unauthorized;
  if (ContainsInvalidWord(answer)) return ResponseOutcome::invalid;
  return ResponseOutcome::transient;
}

}  // namespace vantle
