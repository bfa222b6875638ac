/*
 * Compares a serialized fill or position body with the record it was built from. Each entry point
 * first works out whether the record's texts are all valid UTF-8, then hands the body and a
 * document check to ReadAndCheck, which parses it once or twice. The document check gets the
 * parsed JSON together with the matching text reader, so the same field comparisons serve both
 * readings. Within a document the key list is checked before any member is looked up.
 */
#include "body_checks.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "fuzz_bytes.h"
#include "json_bytes.h"
#include "payload/number_text.h"

namespace vantle::fuzz {

namespace {

std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// Compares position by position, so a missing, extra or reordered member fails. The size
// comparison comes first because the loop indexes keys by the expected count.
void CheckKeys(const Json& object, std::initializer_list<const char*> expected) {
  FUZZ_CHECK(object.is_object());
  const std::vector<std::string> keys = Keys(object);
  FUZZ_CHECK(keys.size() == expected.size());
  std::size_t i = 0;
  for (const char* key : expected) FUZZ_CHECK(keys[i++] == key);
}

// How a document's strings are read back as bytes.
using TextReader = std::optional<std::string> (*)(const Json&);

// The type is tested first because get<std::string>() throws on a value that is not a string.
std::optional<std::string> Utf8Text(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// An empty optional equals no string, so a null or a number in place of a text fails even when the
// expected text is empty.
void CheckText(const Json& value, std::string_view expected, TextReader text) {
  FUZZ_CHECK(text(value) == std::string(expected));
}

// A number as the body writes it: its ten-digit text, unless that text
// cannot be read back as a double (an infinity, a NaN, or a value that the
// rounding takes past the largest double), which is written as null.
void CheckNumber(const Json& value, double expected) {
  // The largest double, about 1.7976931348623157e308, becomes 1.797693135e308 at ten digits;
  // strtod turns that into infinity, so null is expected.
  const bool readable = std::isfinite(expected) &&
                        std::fabs(std::strtod(NumberText(expected).c_str(), nullptr)) <= DBL_MAX;
  if (!readable) {
    FUZZ_CHECK(value.is_null());
    return;
  }
  FUZZ_CHECK(value.is_number());
  // Rounding to ten significant digits moves a value by at most 5e-10 of itself, within this
  // bound. For an expected zero the bound is zero, so only zero passes.
  FUZZ_CHECK(std::fabs(value.get<double>() - expected) <= 1e-9 * std::fabs(expected));
}

// A number written with a fraction or exponent, such as 5.0, is parsed as floating point and fails
// the type check.
void CheckInteger(const Json& value, int64_t expected) {
  FUZZ_CHECK(value.is_number_integer());
  FUZZ_CHECK(value.get<int64_t>() == expected);
}

// The body parsed byte per character, and also as it is when its texts
// are UTF-8; check is run on each document with its way of reading texts.
template <typename Check>
void ReadAndCheck(std::string_view body, bool texts_are_utf8, Check check) {
  // This has to look at the raw body, since parsing discards whitespace between tokens.
  FUZZ_CHECK(!HasWhitespaceOutsideStrings(body));
  const std::optional<Json> bytes = ParseBytes(body);
  FUZZ_CHECK(bytes.has_value());
  check(*bytes, &StringBytes);
  if (texts_are_utf8) {
    const std::optional<Json> utf8 = ParseUtf8(body);
    FUZZ_CHECK(utf8.has_value());
    check(*utf8, &Utf8Text);
  }
}

void CheckFillDocument(const Json& json, const testing::FillRecord& fill, TextReader text) {
  CheckKeys(json, {"fill_id", "instrument", "account", "side", "size", "price", "timestamp"});
  CheckText(json["fill_id"], fill.fill_id, text);
  CheckText(json["instrument"], fill.instrument, text);
  CheckText(json["account"], fill.account, text);
  CheckText(json["side"], fill.side, text);
  CheckInteger(json["size"], fill.size);
  CheckNumber(json["price"], fill.price);
  CheckText(json["timestamp"], fill.timestamp, text);
}

void CheckPositionDocument(const Json& json, const testing::PositionRecord& snapshot,
                           TextReader text) {
  // Without an excursion the member must be absent, not null; with one it stands before the
  // timestamp.
  if (snapshot.excursion) {
    CheckKeys(json,
              {"instrument", "account", "net_position", "average_price", "excursion", "timestamp"});
  } else {
    CheckKeys(json, {"instrument", "account", "net_position", "average_price", "timestamp"});
  }
  CheckText(json["instrument"], snapshot.instrument, text);
  CheckText(json["account"], snapshot.account, text);
  CheckInteger(json["net_position"], snapshot.net_position);
  CheckNumber(json["average_price"], snapshot.average_price);
  CheckText(json["timestamp"], snapshot.timestamp, text);
  if (!snapshot.excursion) return;

  const testing::ExcursionRecord& excursion = *snapshot.excursion;
  const Json& object = json["excursion"];
  // The partial member appears only when it is true; a false value is expressed by leaving it out.
  if (excursion.partial) {
    CheckKeys(object, {"high_price", "high_ts", "low_price", "low_ts", "partial"});
    FUZZ_CHECK(object["partial"] == true);
  } else {
    CheckKeys(object, {"high_price", "high_ts", "low_price", "low_ts"});
  }
  CheckNumber(object["high_price"], excursion.high_price);
  CheckText(object["high_ts"], excursion.high_ts, text);
  CheckNumber(object["low_price"], excursion.low_price);
  CheckText(object["low_ts"], excursion.low_ts, text);
}

}  // namespace

void CheckFillBody(std::string_view body, const testing::FillRecord& fill) {
  const bool utf8 = IsValidUtf8(fill.fill_id) && IsValidUtf8(fill.instrument) &&
                    IsValidUtf8(fill.account) && IsValidUtf8(fill.side) &&
                    IsValidUtf8(fill.timestamp);
  ReadAndCheck(body, utf8,
               [&](const Json& json, TextReader text) { CheckFillDocument(json, fill, text); });
}

void CheckPositionBody(std::string_view body, const testing::PositionRecord& snapshot) {
  bool utf8 = IsValidUtf8(snapshot.instrument) && IsValidUtf8(snapshot.account) &&
              IsValidUtf8(snapshot.timestamp);
  // The excursion's texts count only when there is one. A single invalid text rules out the UTF-8
  // reading for the whole body, as the document is parsed in one piece.
  if (snapshot.excursion) {
    utf8 =
        utf8 && IsValidUtf8(snapshot.excursion->high_ts) && IsValidUtf8(snapshot.excursion->low_ts);
  }
  ReadAndCheck(body, utf8, [&](const Json& json, TextReader text) {
    CheckPositionDocument(json, snapshot, text);
  });
}

}  // namespace vantle::fuzz
