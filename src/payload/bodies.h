// The two JSON documents that the study POSTs to the app: one fill to
// /v1/fills and one position snapshot to /v1/position. Each is one line of
// compact JSON with its members in a fixed order. Texts are escaped and
// otherwise unchanged (AppendJsonEscaped); numbers are given as their JSON
// texts, so that a caller that shows the same numbers in a message formats
// each once.
#pragma once

#include <string>
#include <string_view>

namespace vantle {

struct FillBodyParts {
  std::string_view fill_id, instrument, account, side;  // side is "buy" or "sell"
  std::string_view size;                                // IntegerText
  std::string_view price_json;                          // JsonNumberText of the price's NumberText
  std::string_view timestamp;                           // TimestampText
};

// {"fill_id":..,"instrument":..,"account":..,"side":..,"size":..,"price":..,
// "timestamp":..}.
std::string BuildFillBody(const FillBodyParts& fill);

// The net position's digits, the prices as JsonNumberText gives them, and
// the times as TimestampText. The excursion is the best and worst price seen
// while a position was held, with their times; partial when the position
// was already open when the study began to watch it.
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

// {"instrument":..,"account":..,"net_position":..,"average_price":..,
// "excursion":{"high_price":..,"high_ts":..,"low_price":..,"low_ts":..,
// "partial":true},"timestamp":..}. The excursion object only when present,
// its partial member only when true; timestamp always last.
std::string BuildPositionBody(const PositionBodyParts& snapshot);

}  // namespace vantle
