/*
 * Checks two formatters with different inputs: TimestampText takes microseconds counted from
 * 1899-12-30, LogTimeText seconds counted from 1970-01-01. Each has a table of fixed texts and a
 * randomized comparison with the C library. The epochs lie 2209161600 seconds apart, so 3982746605
 * s in the first table and 1773585005 s in the second name the same moment.
 */
#include "payload/timestamp_text.h"

#include <gtest/gtest.h>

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

// Takes its fields from BreakDownDateTime, so a comparison with it tests the layout, while the
// calendar arithmetic rests on the fixed texts. A minus sign counts toward the printf width: -4
// under %03d gives "-04".
std::string PrintfTimestamp(int64_t host_date_time) {
  const CalendarFields f = BreakDownDateTime(host_date_time);
  char buffer[64];
  const int length =
      std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", f.year, f.month,
                    f.day, f.hour, f.minute, f.second, f.millisecond);
  return std::string(buffer, static_cast<size_t>(length));
}

// Microseconds are cut, not rounded: .999999 stays .999. Before day 0 the split goes toward zero:
// -129'600'000'000 is -36 hours, hence day -1 and hour -12.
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
    // The count rises only when the texts differ; the first five differences are printed, and the
    // final check reports the total.
    if (text != PrintfTimestamp(t) && ++mismatches <= 5)
      ADD_FAILURE() << text << " != " << PrintfTimestamp(t);
  };
  for (int i = 0; i < 200'000 / kFormatterScale; ++i) {
    // Reinterpreting 64 random bits as signed reaches the whole int64_t range, both signs
    // included.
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
  // Both bounds are inclusive, so the -1 makes 2999-12-31T23:59:59 the last possible value.
  std::uniform_int_distribution<int64_t> seconds(0, 32503680000 - 1);
  for (int i = 0; i < 20'000 / kFormatterScale; ++i) {
    const int64_t t = seconds(random);
    const std::time_t time = static_cast<std::time_t>(t);
    char buffer[32];
    const std::size_t length =
        std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&time));
    // ASSERT_EQ ends the test at the first difference.
    ASSERT_EQ(LogTimeText(t), std::string(buffer, length)) << t;
  }
}

}  // namespace
}  // namespace vantle::testing
