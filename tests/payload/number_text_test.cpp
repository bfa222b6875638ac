#include "payload/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "payload/timestamp_text.h"

namespace vantle::testing {
namespace {

std::string PrintfNumber(double value) {
  char buffer[64];
  const int length = std::snprintf(buffer, sizeof buffer, "%.10g", value);
  std::string text(buffer, static_cast<size_t>(length));
  for (char& c : text)
    if (c == ',') c = '.';
  return text;
}

// What a body holds for value: its JSON number text, or null.
std::string JsonNumber(double value) { return std::string(JsonNumberText(NumberText(value))); }

TEST(NumberText, KnownValues) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {21543.25, "21543.25"},
      {4500.5, "4500.5"},
      {5.0, "5"},
      {0.0, "0"},
      {-0.0, "-0"},
      {-3.75, "-3.75"},
      {0.1, "0.1"},
      {1.1, "1.1"},
      {1.0 / 3.0, "0.3333333333"},
      {19876.123456789, "19876.12346"},
      {123456.789012, "123456.789"},
      {9999999999.0, "9999999999"},
      {9999999999.5, "1e+10"},  // rounding to ten digits reaches the exponent form
      {10000000000.0, "1e+10"},
      {12345678901.0, "1.23456789e+10"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {std::numeric_limits<double>::denorm_min(), "4.940656458e-324"},
      {-1e100, "-1e+100"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberText(c.value), c.text);
    EXPECT_EQ(PrintfNumber(c.value), c.text) << "the C formatter disagrees with the expected text";
    EXPECT_EQ(JsonNumber(c.value), c.text);
  }
}

// Messages show what the C formatter shows; the request bodies get null,
// since JSON has no form for these values.
TEST(NumberText, NonFiniteValuesAreWordsInMessagesAndNullInBodies) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double value;
    const char* text;
  } cases[] = {{inf, "inf"},
               {-inf, "-inf"},
               {std::copysign(nan, 1.0), "nan"},
               {std::copysign(nan, -1.0), "-nan"}};
  for (const auto& c : cases) {
    EXPECT_EQ(NumberText(c.value), c.text);
    EXPECT_EQ(JsonNumber(c.value), "null");
  }
}

// Ten digits round the largest doubles up past the largest double: a body
// with 1.797693135e+308 in it could not be read (JSON parsers reject the
// number or read an infinity), so such values are null there too.
TEST(NumberText, TheLargestDoublesAreNullInBodies) {
  const double max = std::numeric_limits<double>::max();
  const double first_beyond =
      1.7976931345e308;  // the smallest double whose text rounds up past max
  for (const double value : {max, -max, first_beyond, -first_beyond}) {
    EXPECT_EQ(NumberText(value), std::signbit(value) ? "-1.797693135e+308" : "1.797693135e+308");
    EXPECT_EQ(JsonNumber(value), "null");
  }
  const double last_readable = std::nextafter(first_beyond, 0.0);
  EXPECT_EQ(NumberText(last_readable), "1.797693134e+308");
  EXPECT_EQ(JsonNumber(last_readable), "1.797693134e+308");
  EXPECT_EQ(JsonNumber(-last_readable), "-1.797693134e+308");
}

// Around every power of ten the rounding to ten digits decides between the
// plain and the exponent form, and the number of digits shown.
TEST(NumberText, MatchesTheCFormatterAtEveryPowerOfTen) {
  for (int exponent = -323; exponent <= 308; ++exponent) {
    const double power = std::pow(10.0, exponent);
    const double near_values[] = {power,
                                  std::nextafter(power, 0.0),
                                  std::nextafter(power, HUGE_VAL),
                                  power * 9.9999999995,
                                  std::nextafter(power * 9.9999999995, 0.0),
                                  std::nextafter(power * 9.9999999995, HUGE_VAL),
                                  power * 1.00000000005};
    for (const double value : near_values) {
      if (!std::isfinite(value)) continue;
      EXPECT_EQ(NumberText(value), PrintfNumber(value)) << std::bit_cast<uint64_t>(value);
      EXPECT_EQ(NumberText(-value), PrintfNumber(-value)) << std::bit_cast<uint64_t>(value);
    }
  }
}

// Under a locale whose decimal separator is a comma the C formatter writes
// 0,5; the texts stay 0.5.
TEST(NumberText, IgnoresTheProcessLocale) {
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  const char* names[] = {"de_DE.UTF-8",         "de_DE.utf8", "de_DE", "fr_FR.UTF-8",
                         "German_Germany.1252", "German",     "de-DE"};
  bool comma_locale = false;
  for (const char* name : names) {
    if (std::setlocale(LC_NUMERIC, name) == nullptr) continue;
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    if (std::string(probe) == "0,5") {
      comma_locale = true;
      break;
    }
  }
  if (!comma_locale) {
    std::setlocale(LC_NUMERIC, saved.c_str());
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  for (const double value : {21543.25, -3.75, 0.1, 1.0 / 3.0, 12345678901.0, 0.00001}) {
    EXPECT_EQ(NumberText(value), PrintfNumber(value));
    EXPECT_EQ(NumberText(value).find(','), std::string::npos);
  }
  EXPECT_EQ(TimestampText(3982746605123456), "2026-03-15T14:30:05.123Z");
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
}  // namespace vantle::testing
