// The records of the body targets, read from their structured inputs
// (fuzz_bytes.h). Shared by the fuzz targets and by the program that writes
// the bodies of the seed corpora for the API documents' test.
//
// Fill: fill_id, instrument, account, side and timestamp as texts, then
// size (int64) and price (double).
// Position: instrument, account and timestamp as texts, net position
// (int32), average price (double), then a byte whose lowest bit says whether
// an excursion follows: high price (double), high time (text), low price
// (double), low time (text) and a byte for partial.
#pragma once

#include <cstdint>

#include "fuzz_bytes.h"
#include "support/body_records.h"

namespace vantle::fuzz {

inline testing::FillRecord ReadFillRecord(ByteReader& reader) {
  testing::FillRecord fill;
  fill.fill_id = reader.Text();
  fill.instrument = reader.Text();
  fill.account = reader.Text();
  fill.side = reader.Text();
  fill.timestamp = reader.Text();
  fill.size = reader.Number<int64_t>();
  fill.price = reader.Number<double>();
  return fill;
}

inline testing::PositionRecord ReadPositionRecord(ByteReader& reader) {
  testing::PositionRecord snapshot;
  snapshot.instrument = reader.Text();
  snapshot.account = reader.Text();
  snapshot.timestamp = reader.Text();
  snapshot.net_position = reader.Number<int32_t>();
  snapshot.average_price = reader.Number<double>();
  if (reader.Bool()) {
    testing::ExcursionRecord excursion;
    excursion.high_price = reader.Number<double>();
    excursion.high_ts = reader.Text();
    excursion.low_price = reader.Number<double>();
    excursion.low_ts = reader.Text();
    excursion.partial = reader.Bool();
    snapshot.excursion = excursion;
  }
  return snapshot;
}

}  // namespace vantle::fuzz
