// The two JSON documents that the study POSTs to the app: one fill to
// /v1/fills and one position snapshot to /v1/position. Each is one line of
// compact JSON with its members in a fixed order, written piece by piece
// into a single string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "payload/inline_buffer.h"

namespace vantle {

struct OutgoingFill {
  std::string fill_id, instrument, account, side;  // side is "buy" or "sell"
  int64_t size = 0;
  double price = 0.0;
  std::string timestamp;  // TimestampText
};

// The best and worst price seen while a position was held, with their times
// (TimestampText); partial when the position was already open when the
// study began to watch it.
struct HoldExcursion {
  double high_price = 0.0;
  std::string high_ts;
  double low_price = 0.0;
  std::string low_ts;
  bool partial = false;
};

struct PositionSnapshot {
  std::string instrument, account;
  int32_t net_position = 0;
  double average_price = 0.0;
  std::string timestamp;  // TimestampText
  std::optional<HoldExcursion> excursion;
};

// {"fill_id":..,"instrument":..,"account":..,"side":..,"size":..,"price":..,
// "timestamp":..}. Texts are escaped and otherwise unchanged; size and price
// are JSON numbers, a price that has no JSON number form (AppendJsonNumber)
// is written as null.
std::string BuildFillBody(const OutgoingFill& fill);

// {"instrument":..,"account":..,"net_position":..,"average_price":..,
// "excursion":{"high_price":..,"high_ts":..,"low_price":..,"low_ts":..,
// "partial":true},"timestamp":..}. The excursion object only when present,
// its partial member only when true; timestamp always last. Prices that
// have no JSON number form (AppendJsonNumber) are written as null.
std::string BuildPositionBody(const PositionSnapshot& snapshot);

// The same bodies from views of their texts, written into a buffer that
// holds a body of usual texts in place: for a caller that hands the body on
// without keeping it.
using BodyText = InlineBuffer<char, 1024>;

struct FillBodyParts {
  std::string_view fill_id, instrument, account, side;
  int64_t size = 0;
  std::string_view price_json;  // the price as FormatJsonNumber writes it
  std::string_view timestamp;
};
void WriteFillBody(const FillBodyParts& fill, BodyText* body);

// The numbers as their JSON texts: the net position's digits, the prices as
// FormatJsonNumber writes them (a caller that shows the same numbers in a
// message formats each once).
struct PositionBodyParts {
  std::string_view instrument, account;
  std::string_view net_position;
  std::string_view average_price_json;
  std::string_view timestamp;
  bool has_excursion = false;
  std::string_view high_price_json;
  std::string_view high_ts;
  std::string_view low_price_json;
  std::string_view low_ts;
  bool partial = false;
};
void WritePositionBody(const PositionBodyParts& snapshot, BodyText* body);

}  // namespace vantle
