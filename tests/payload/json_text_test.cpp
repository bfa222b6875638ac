#include "payload/json_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include "payload/date_time.h"

namespace vantle::testing {
namespace {

// The checks against the C formatter run fewer values under the sanitizers,
// which make every call many times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kFormatterScale = 10;
#else
constexpr int kFormatterScale = 1;
#endif

std::string PrintfNumber(double value) {
  char buffer[64];
  const int length = std::snprintf(buffer, sizeof buffer, "%.10g", value);
  std::string text(buffer, static_cast<size_t>(length));
  for (char& c : text)
    if (c == ',') c = '.';
  return text;
}

std::string PrintfTimestamp(int64_t host_date_time) {
  const CalendarFields f = BreakDownDateTime(host_date_time);
  char buffer[64];
  const int length =
      std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", f.year, f.month,
                    f.day, f.hour, f.minute, f.second, f.millisecond);
  return std::string(buffer, static_cast<size_t>(length));
}

// What a body holds for value: its JSON number text, or null.
std::string JsonNumber(double value) { return std::string(JsonNumberText(NumberText(value))); }

TEST(AppendJsonEscaped, KnownTexts) {
  const struct {
    std::string text, escaped;
  } cases[] = {
      {"", ""},
      {"NQ 06-26", "NQ 06-26"},
      {"\"\\\t", R"(\"\\\t)"},
      {"\x01\x0b\x1f", R"(\u0001\u000b\u001f)"},
      {"\x7f/\xc3\xa9", "\x7f/\xc3\xa9"},
      {std::string("a\0b", 3), R"(a\u0000b)"},
      {"\b\f\n\r", R"(\b\f\n\r)"},
      {"line one\nline \"two\"", R"(line one\nline \"two\")"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    AppendJsonEscaped(out, c.text);
    EXPECT_EQ(out, "x" + c.escaped);
  }
}

// The escape of one byte, straight from the escape table.
std::string EscapeOf(unsigned char byte) {
  switch (byte) {
    case 0x08: return "\\b";
    case 0x09: return "\\t";
    case 0x0A: return "\\n";
    case 0x0C: return "\\f";
    case 0x0D: return "\\r";
    case 0x22: return "\\\"";
    case 0x5C: return "\\\\";
    default: break;
  }
  if (byte >= 0x20) return std::string(1, static_cast<char>(byte));
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(byte));
  return buffer;
}

// Every byte, alone and all of them in one text.
TEST(AppendJsonEscaped, EveryByte) {
  std::string every_byte, expected;
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    std::string out;
    AppendJsonEscaped(out, one);
    EXPECT_EQ(out, EscapeOf(static_cast<unsigned char>(byte))) << "byte " << byte;
    every_byte += one;
    expected += EscapeOf(static_cast<unsigned char>(byte));
  }
  std::string out;
  AppendJsonEscaped(out, every_byte);
  EXPECT_EQ(out, expected);
}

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

TEST(IntegerText, KnownValues) {
  const struct {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-5, "-5"},
      {7, "7"},
      {1234, "1234"},
      {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<int32_t>::min(), "-2147483648"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IntegerText(c.value), c.text);
  }
}

TEST(TimestampText, KnownValues) {
  const struct {
    int64_t host_date_time;
    const char* text;
  } cases[] = {
      {3982746605123456, "2026-03-15T14:30:05.123Z"},
      {3982746605999999, "2026-03-15T14:30:05.999Z"},
      {0, "1899-12-30T00:00:00.000Z"},
      {3161030399999000, "2000-02-29T23:59:59.999Z"},
      {2209161600000000, "1970-01-01T00:00:00.000Z"},
      {255611462399999999, "9999-12-31T23:59:59.999Z"},
      {std::numeric_limits<int64_t>::max(), "294177-01-07T04:00:54.775Z"},
      // Before day 0 the negative time fields keep their signs, as the C
      // formatter writes them.
      {-129'600'000'000, "1899-12-29T-12:00:00.000Z"},
      {-3'723'004'000, "1899-12-30T-1:-2:-3.-04Z"},
      {std::numeric_limits<int64_t>::min(), "-290378-12-21T-4:00:-54.-775Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TimestampText(c.host_date_time), c.text);
  }
}

TEST(TimestampText, MatchesTheCFormatterOfTheFields) {
  std::mt19937_64 random(3161030399);
  std::uniform_int_distribution<int64_t> typical(3'800'000'000'000'000,
                                                 4'200'000'000'000'000);  // 2020s to 2030s
  std::uniform_int_distribution<int64_t> before_day_0(-100'000'000'000'000'000,
                                                      -1);  // back to about 1270 BC
  int64_t mismatches = 0;
  auto check = [&mismatches](int64_t t) {
    const std::string text = TimestampText(t);
    if (text != PrintfTimestamp(t) && ++mismatches <= 5)
      ADD_FAILURE() << text << " != " << PrintfTimestamp(t);
  };
  for (int i = 0; i < 200'000 / kFormatterScale; ++i) {
    check(static_cast<int64_t>(random()));
    check(typical(random));
    check(before_day_0(random));
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(LogTimeText, KnownValues) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1773585005, "2026-03-15T14:30:05Z"},
      {951868799, "2000-02-29T23:59:59Z"},
      {-2209161600, "1899-12-30T00:00:00Z"},
      {-2203891200, "1900-03-01T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {std::numeric_limits<int64_t>::max(), "294177-01-07T04:00:54Z"},  // the nearest end
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(LogTimeText(seconds), text) << seconds;
}

// The system's formatter of the system clock, where its C library can
// write the time: from 1970 to 3000.
TEST(LogTimeText, MatchesTheCFormatterOfTheSystemClock) {
  std::mt19937_64 random(951868799);
  std::uniform_int_distribution<int64_t> seconds(0, 32503680000 - 1);
  for (int i = 0; i < 20'000 / kFormatterScale; ++i) {
    const int64_t t = seconds(random);
    const std::time_t time = static_cast<std::time_t>(t);
    char buffer[32];
    const std::size_t length =
        std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&time));
    ASSERT_EQ(LogTimeText(t), std::string(buffer, length)) << t;
  }
}

}  // namespace
}  // namespace vantle::testing
