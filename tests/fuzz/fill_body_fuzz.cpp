// The fill body over any record: five texts of any bytes, any size and any
// price. The body must be compact, valid JSON with the members in order,
// its texts back byte for byte and its numbers as given (or null).
//
// Input: the fill record of body_inputs.h.
#include <cstddef>
#include <cstdint>

#include "body_checks.h"
#include "body_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  vantle::fuzz::ByteReader reader(data, size);
  const vantle::testing::FillRecord fill = vantle::fuzz::ReadFillRecord(reader);
  vantle::fuzz::CheckFillBody(vantle::testing::FillBodyOf(fill), fill);
  return 0;
}
