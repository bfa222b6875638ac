#include "exchange/response.h"

namespace vantle {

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

}  // namespace vantle
