// The position body over any snapshot: texts of any bytes, any numbers,
// with or without an excursion, partial or not. The body must be compact,
// valid JSON with the members in order, its texts back byte for byte and
// its numbers as given (or null).
//
// Input (fuzz_bytes.h): instrument, account and timestamp as texts, net
// position (int32), average price (double), then a byte whose lowest bit
// says whether an excursion follows: high price (double), high time (text),
// low price (double), low time (text) and a byte for partial.
#include <cstddef>
#include <cstdint>

#include "body_checks.h"
#include "fuzz_bytes.h"
#include "payload/bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  vantle::fuzz::ByteReader reader(data, size);
  vantle::PositionSnapshot snapshot;
  snapshot.instrument = reader.Text();
  snapshot.account = reader.Text();
  snapshot.timestamp = reader.Text();
  snapshot.net_position = reader.Number<int32_t>();
  snapshot.average_price = reader.Number<double>();
  if (reader.Bool()) {
    vantle::HoldExcursion excursion;
    excursion.high_price = reader.Number<double>();
    excursion.high_ts = reader.Text();
    excursion.low_price = reader.Number<double>();
    excursion.low_ts = reader.Text();
    excursion.partial = reader.Bool();
    snapshot.excursion = excursion;
  }
  vantle::fuzz::CheckPositionBody(vantle::BuildPositionBody(snapshot), snapshot);
  return 0;
}
