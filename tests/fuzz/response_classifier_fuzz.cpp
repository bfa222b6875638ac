// The classifier of the app's answers over any answer text: the outcome
// follows from which of the status words the text contains, in their order
// of precedence, and judging an answer allocates nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exchange/response.h"
#include "fuzz_bytes.h"
#include "support/allocation_counter.h"

namespace {

bool Contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

vantle::ResponseOutcome ExpectedOutcome(std::string_view answer) {
  using vantle::ResponseOutcome;
  if (Contains(answer, "\"status\"") && (Contains(answer, "accepted") || Contains(answer, "reconciled"))) {
    return ResponseOutcome::accepted;
  }
  if (Contains(answer, "unauthorized")) return ResponseOutcome::unauthorized;
  if (Contains(answer, "invalid_fill") || Contains(answer, "invalid_position")) return ResponseOutcome::invalid;
  return ResponseOutcome::transient;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  vantle::ResponseOutcome outcome;
  {
    const vantle::testing::AllocationCounter allocations;
    outcome = vantle::ClassifyResponse(answer);
    FUZZ_CHECK(allocations.count() == 0);
  }
  FUZZ_CHECK(outcome == ExpectedOutcome(answer));
  return 0;
}
