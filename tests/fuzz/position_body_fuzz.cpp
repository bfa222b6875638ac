// The position body over any snapshot: texts of any bytes, any numbers,
// with or without an excursion, partial or not. The body must be compact,
// valid JSON with the members in order, its texts back byte for byte and
// its numbers as given (or null).
//
// Input: the position record of body_inputs.h.
#include <cstddef>
#include <cstdint>

#include "body_checks.h"
#include "body_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  vantle::fuzz::ByteReader reader(data, size);
  const vantle::testing::PositionRecord snapshot = vantle::fuzz::ReadPositionRecord(reader);
  vantle::fuzz::CheckPositionBody(vantle::testing::PositionBodyOf(snapshot), snapshot);
  return 0;
}
