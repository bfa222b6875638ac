#include "exchange/response.h"

namespace vantle {

namespace {
bool Contains(std::string_view text, std::string_view word) noexcept {
  return text.find(word) != std::string_view::npos;
}
}  // namespace

ResponseOutcome ClassifyResponse(std::string_view answer) noexcept {
  if (Contains(answer, "\"status\"") &&
      (Contains(answer, "accepted") || Contains(answer, "reconciled"))) {
    return ResponseOutcome::accepted;
  }
  if (Contains(answer, "unauthorized")) return ResponseOutcome::unauthorized;
  if (Contains(answer, "invalid_fill") || Contains(answer, "invalid_position")) {
    return ResponseOutcome::invalid;
  }
  return ResponseOutcome::transient;
}

}  // namespace vantle
