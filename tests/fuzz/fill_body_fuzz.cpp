// The fill body over any record: five texts of any bytes, any size and any
// price. The body must be compact, valid JSON with the members in order,
// its texts back byte for byte and its numbers as given (or null).
//
// Input (fuzz_bytes.h): fill_id, instrument, account, side and timestamp as
// texts, then size (int64) and price (double).
#include <cstddef>
#include <cstdint>

#include "body_checks.h"
#include "fuzz_bytes.h"
#include "payload/bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  vantle::fuzz::ByteReader reader(data, size);
  vantle::OutgoingFill fill;
  fill.fill_id = reader.Text();
  fill.instrument = reader.Text();
  fill.account = reader.Text();
  fill.side = reader.Text();
  fill.timestamp = reader.Text();
  fill.size = reader.Number<int64_t>();
  fill.price = reader.Number<double>();
  vantle::fuzz::CheckFillBody(vantle::BuildFillBody(fill), fill);
  return 0;
}
