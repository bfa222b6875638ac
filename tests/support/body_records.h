// The records of the two request bodies with their numbers as numbers, and
// each body built from its record as the study builds it: every number
// formatted once (IntegerText, NumberText) and the prices' JSON forms taken
// from those texts (JsonNumberText).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "payload/bodies.h"
#include "payload/integer_text.h"
#include "payload/number_text.h"

namespace vantle::testing {

struct FillRecord {
  std::string fill_id, instrument, account, side;
  int64_t size = 0;
  double price = 0.0;
  std::string timestamp;
};

struct ExcursionRecord {
  double high_price = 0.0;
  std::string high_ts;
  double low_price = 0.0;
  std::string low_ts;
  bool partial = false;
};

struct PositionRecord {
  std::string instrument, account;
  int32_t net_position = 0;
  double average_price = 0.0;
  std::string timestamp;
  std::optional<ExcursionRecord> excursion;
};

inline std::string FillBodyOf(const FillRecord& fill) {
  const std::string size = IntegerText(fill.size);
  const std::string price = NumberText(fill.price);
  return BuildFillBody({fill.fill_id, fill.instrument, fill.account, fill.side, size,
                        JsonNumberText(price), fill.timestamp});
}

inline std::string PositionBodyOf(const PositionRecord& snapshot) {
  const std::string net = IntegerText(snapshot.net_position);
  const std::string average = NumberText(snapshot.average_price);
  PositionBodyParts parts;
  parts.instrument = snapshot.instrument;
  parts.account = snapshot.account;
  parts.net_position = net;
  parts.average_price_json = JsonNumberText(average);
  parts.timestamp = snapshot.timestamp;
  std::string high, low;
  if (snapshot.excursion.has_value()) {
    const ExcursionRecord& excursion = *snapshot.excursion;
    high = NumberText(excursion.high_price);
    low = NumberText(excursion.low_price);
    parts.has_excursion = true;
    parts.high_price_json = JsonNumberText(high);
    parts.high_ts = excursion.high_ts;
    parts.low_price_json = JsonNumberText(low);
    parts.low_ts = excursion.low_ts;
    parts.partial = excursion.partial;
  }
  return BuildPositionBody(parts);
}

}  // namespace vantle::testing
