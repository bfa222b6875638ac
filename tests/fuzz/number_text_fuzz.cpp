// The host's numbers: every 64-bit pattern as a double (a price, a quantity,
// a stored day count) and as a signed integer.
//
// NumberText must be the C formatter's "%.10g" (this program runs in the
// "C" locale); the body form of a number must be valid JSON that reads back
// as nearly the same value, or null; IntegerText must be the decimal digits.
// The conversions of quantities and stored times must not overflow, which
// the undefined-behaviour sanitizer would report, and a stored time must
// come back to its microsecond.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "exchange/position_snapshots.h"
#include "fuzz_bytes.h"
#include "json_bytes.h"
#include "payload/integer_text.h"
#include "payload/number_text.h"
#include "study/fill_forwarding.h"
#include "study/forwarder_state.h"

namespace {

void CheckNumberText(double value) {
  char expected[64];
  std::snprintf(expected, sizeof expected, "%.10g", value);
  FUZZ_CHECK(vantle::NumberText(value) == expected);
}

void CheckJsonNumber(double value) {
  const std::string number_text = vantle::NumberText(value);
  const std::string text(vantle::JsonNumberText(number_text));
  const std::optional<vantle::fuzz::Json> read = vantle::fuzz::ParseUtf8(text);
  FUZZ_CHECK(read.has_value());
  if (!std::isfinite(value)) {
    FUZZ_CHECK(read->is_null());
    return;
  }
  if (read->is_null()) return;  // a value that the text cannot carry
  FUZZ_CHECK(read->is_number());
  FUZZ_CHECK(text == number_text);
  // Ten significant digits: within 5e-10 of the value, plus the rounding of
  // the text back to a double.
  const double back = read->get<double>();
  FUZZ_CHECK(std::fabs(back - value) <= 1e-9 * std::fabs(value));
}

void CheckIntegerText(int64_t value) {
  FUZZ_CHECK(vantle::IntegerText(value) == std::to_string(value));
}

void CheckConversions(double value) {
  const std::optional<int64_t> size = vantle::RoundFillSize(value);
  if (size) {
    FUZZ_CHECK(*size >= 1);
    FUZZ_CHECK(std::fabs(static_cast<double>(*size) - value) <= 0.5 + std::fabs(value) * 1e-15);
  } else {
    FUZZ_CHECK(!(value >= 0.5) || !(value < 9.2e18));
  }
  const int32_t net = vantle::RoundNetPosition(value);
  if (std::isfinite(value) && std::fabs(value) < 2e9) {
    FUZZ_CHECK(static_cast<double>(net) == std::round(value));
  }
  const int64_t micros = vantle::HostDateTimeFromDayCount(value);
  if (value > 0.0) FUZZ_CHECK(micros >= 0);
  if (value < 0.0) FUZZ_CHECK(micros <= 0);
}

// The times that the study stores as day counts come back to the exact
// microsecond while a day count resolves less than a microsecond: below
// 2^16 days from day 0 (2079-06-06), before day 0 as after it.
void CheckStoredTime(int64_t bits) {
  constexpr int64_t kLimit = int64_t{65536} * 86'400'000'000;
  const int64_t time = bits % kLimit;
  FUZZ_CHECK(vantle::HostDateTimeFromDayCount(vantle::DayCount(time)) == time);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  vantle::fuzz::ByteReader reader(data, size);
  const auto bits = reader.Number<uint64_t>();
  double value;
  std::memcpy(&value, &bits, sizeof value);
  int64_t integer;
  std::memcpy(&integer, &bits, sizeof integer);

  CheckNumberText(value);
  CheckJsonNumber(value);
  CheckIntegerText(integer);
  CheckConversions(value);
  CheckStoredTime(integer);
  return 0;
}
