/*
 * Checks how a day number becomes a calendar date and how a signed count of microseconds becomes
 * calendar fields, both counted from 1899-12-30. Tables pin known values and the ends of the
 * integer types; std::chrono then serves as the reference, over ranges of days and over random
 * samples with fixed seeds. The last test takes its dates from DateFromDayNumber itself, so it
 * relies on the earlier tests for those being right.
 */
#include "payload/date_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <random>

namespace vantle {

// Shown by GoogleTest in failure messages.
void PrintTo(const CivilDate& date, std::ostream* out) {
  *out << date.year << '-' << date.month << '-' << date.day;
}

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// the type it prints. Numbers are not padded and keep their own signs: a time before day 0 can
// read 1899-12-30 -1:-2:-3.-4.
void PrintTo(const CalendarFields& f, std::ostream* out) {
  *out << f.year << '-' << f.month << '-' << f.day << ' ' << f.hour << ':' << f.minute << ':'
       << f.second << '.' << f.millisecond;
}

namespace testing {
namespace {

namespace chr = std::chrono;

constexpr int64_t kMicrosecondsPerDay = 86'400'000'000;
// Days from day 0, 1899-12-30, to chrono's epoch, 1970-01-01; both chrono helpers shift by it.
constexpr int32_t kDayNumberOf1970 = 25569;
// 400 years of 365 days plus 97 leap days: 146000 + 97.
constexpr int32_t kDaysPer400Years = 146'097;

// The date of a day number by the standard library's calendar, valid for
// years -32767 to 32767.
CivilDate ChronoDate(int64_t day_number) {
  const chr::year_month_day date{chr::sys_days{chr::days{day_number - kDayNumberOf1970}}};
  return CivilDate{static_cast<int>(date.year()),
                   static_cast<int>(static_cast<unsigned>(date.month())),
                   static_cast<int>(static_cast<unsigned>(date.day()))};
}

int64_t ChronoDayNumber(int year, unsigned month, unsigned day) {
  const chr::sys_days days{chr::year{year} / chr::month{month} / chr::day{day}};
  return days.time_since_epoch().count() + kDayNumberOf1970;
}

// Day 60 is 1900-02-28 and day 61 is 1900-03-01, since 1900 is no leap year. Year 0 exists and is
// one: its 29 February is day -693900, and the day before its 1 January falls in year -1.
TEST(DateFromDayNumber, KnownDays) {
  const struct {
    int32_t day_number;
    CivilDate date;
  } cases[] = {
      {0, {1899, 12, 30}},    {2, {1900, 1, 1}},         {60, {1900, 2, 28}},
      {61, {1900, 3, 1}},     {25569, {1970, 1, 1}},     {36526, {2000, 1, 1}},
      {36585, {2000, 2, 29}}, {45351, {2024, 2, 29}},    {46096, {2026, 3, 15}},
      {-693593, {1, 1, 1}},   {2958465, {9999, 12, 31}}, {-693959, {0, 1, 1}},
      {-693900, {0, 2, 29}},  {-693960, {-1, 12, 31}},   {-1, {1899, 12, 29}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DateFromDayNumber(c.day_number), c.date) << "day " << c.day_number;
}

TEST(DateFromDayNumber, MatchesChronoOnEveryDayOfYears1To9999) {
  const int64_t first = ChronoDayNumber(1, 1, 1);
  const int64_t last = ChronoDayNumber(9999, 12, 31);
  // Pinning both ends first keeps an error in ChronoDayNumber from quietly changing the range that
  // the loop covers.
  ASSERT_EQ(first, -693593);
  ASSERT_EQ(last, 2958465);
  int64_t mismatches = 0;
  for (int64_t k = first; k <= last; ++k) {
    const CivilDate expected = ChronoDate(k);
    const CivilDate actual = DateFromDayNumber(static_cast<int32_t>(k));
    // The count rises on a mismatch alone, and past five nothing more is printed, so a broken
    // conversion cannot flood the log with millions of lines.
    if (!(actual == expected) && ++mismatches <= 5)
      ADD_FAILURE() << "day " << k << ": " << ::testing::PrintToString(actual)
                    << " != " << ::testing::PrintToString(expected);
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(DateFromDayNumber, MatchesChronoAcrossItsWholeRangeOfYears) {
  const int64_t first = ChronoDayNumber(-32767, 1, 1);
  const int64_t last = ChronoDayNumber(32767, 12, 31);
  int64_t mismatches = 0;
  // 97 does not divide the 146097 days of a cycle (the remainder is 15), so the steps land on
  // other days in the next 400 years; over the 163 cycles here they reach each day of the cycle.
  for (int64_t k = first; k <= last; k += 97) {
    const CivilDate expected = ChronoDate(k);
    const CivilDate actual = DateFromDayNumber(static_cast<int32_t>(k));
    if (!(actual == expected) && ++mismatches <= 5)
      ADD_FAILURE() << "day " << k << ": " << ::testing::PrintToString(actual)
                    << " != " << ::testing::PrintToString(expected);
  }
  EXPECT_EQ(mismatches, 0);
}

// Beyond chrono's years, the Gregorian calendar repeats every 400 years
// (146097 days): the day number k, moved by whole cycles into chrono's range,
// must give the same month and day and a year moved by 400 per cycle.
TEST(DateFromDayNumber, EveryInt32FollowsThe400YearCycle) {
  std::mt19937_64 random(20260315);
  std::uniform_int_distribution<int32_t> any_day(std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max());
  auto check = [](int32_t k) {
    // For the smallest int32 this gives -14699 cycles: the shifted day -3845 lies in 1889, and the
    // expected year is 1889 - 5879600 = -5877711. The subtraction needs 64 bits, as its result
    // leaves the int32 range there.
    const int64_t cycles = (int64_t{k} - 36526) / kDaysPer400Years;  // cycles away from year 2000
    const CivilDate shifted = ChronoDate(int64_t{k} - cycles * kDaysPer400Years);
    const CivilDate expected{static_cast<int32_t>(shifted.year + 400 * cycles), shifted.month,
                             shifted.day};
    EXPECT_EQ(DateFromDayNumber(k), expected) << "day " << k;
  };
  check(std::numeric_limits<int32_t>::min());
  check(std::numeric_limits<int32_t>::min() + 1);
  check(std::numeric_limits<int32_t>::max());
  check(std::numeric_limits<int32_t>::max() - 1);
  for (int i = 0; i < 100'000; ++i) check(any_day(random));
}

// Microseconds below a whole millisecond are dropped, not rounded: 14:30:05.999999 stays in second
// 5 with 999 milliseconds. -3723004000 is 1 h 2 min 3 s 4 ms before day 0, so the date is still
// that of day 0 and the time fields turn negative.
TEST(BreakDownDateTime, KnownValues) {
  const struct {
    int64_t host_date_time;
    CalendarFields fields;
  } cases[] = {
      {0, {1899, 12, 30, 0, 0, 0, 0}},
      {2209161600000000, {1970, 1, 1, 0, 0, 0, 0}},
      {3155846399999999, {1999, 12, 31, 23, 59, 59, 999}},
      {3161030399999000, {2000, 2, 29, 23, 59, 59, 999}},
      {3918360600000000, {2024, 2, 29, 9, 30, 0, 0}},
      {3982746605123456, {2026, 3, 15, 14, 30, 5, 123}},
      {3982746605999999, {2026, 3, 15, 14, 30, 5, 999}},
      {5227200000500, {1900, 2, 28, 12, 0, 0, 0}},
      {5270400000000, {1900, 3, 1, 0, 0, 0, 0}},
      {255611462399999999, {9999, 12, 31, 23, 59, 59, 999}},
      // Before day 0 the division truncates toward zero: a day and a half
      // before is day -1 at hour -12.
      {-129'600'000'000, {1899, 12, 29, -12, 0, 0, 0}},
      {-1, {1899, 12, 30, 0, 0, 0, 0}},
      {-1000, {1899, 12, 30, 0, 0, 0, -1}},
      {-3'723'004'000, {1899, 12, 30, -1, -2, -3, -4}},
      {std::numeric_limits<int64_t>::max(), {294177, 1, 7, 4, 0, 54, 775}},
      {std::numeric_limits<int64_t>::min(), {-290378, 12, 21, -4, 0, -54, -775}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BreakDownDateTime(c.host_date_time), c.fields) << c.host_date_time;
}

// From day 0 on the fields are those of chrono's calendar and clock.
TEST(BreakDownDateTime, MatchesChronoFromDay0To9999) {
  std::mt19937_64 random(46096);
  std::uniform_int_distribution<int64_t> any_time(0, 255611462399999999);
  for (int i = 0; i < 200'000; ++i) {
    const int64_t t = any_time(random);
    const chr::sys_time<chr::microseconds> time{
        chr::microseconds{t - int64_t{kDayNumberOf1970} * kMicrosecondsPerDay}};
    // Times before 1970 are negative here, so the day must be floored; truncation would move them
    // up to the next midnight.
    const chr::sys_days day = chr::floor<chr::days>(time);
    const chr::year_month_day date{day};
    const chr::hh_mm_ss clock{chr::floor<chr::milliseconds>(time - day)};
    const CalendarFields expected{static_cast<int>(date.year()),
                                  static_cast<int>(static_cast<unsigned>(date.month())),
                                  static_cast<int>(static_cast<unsigned>(date.day())),
                                  static_cast<int>(clock.hours().count()),
                                  static_cast<int>(clock.minutes().count()),
                                  static_cast<int>(clock.seconds().count()),
                                  static_cast<int>(clock.subseconds().count())};
    ASSERT_EQ(BreakDownDateTime(t), expected) << t;
  }
}

// For every value, negative ones included: the date is that of the day
// number truncated toward zero, and the time fields, which share the sign
// of the value, add up to its whole milliseconds within that day.
TEST(BreakDownDateTime, TruncatesEveryInt64) {
  std::mt19937_64 random(3982746605);
  auto check = [](int64_t t) {
    const CalendarFields f = BreakDownDateTime(t);
    const int64_t day_number = t / kMicrosecondsPerDay;
    // Even the smallest int64 gives day -106751991, so the cast to 32 bits loses nothing.
    const CivilDate date = DateFromDayNumber(static_cast<int32_t>(day_number));
    EXPECT_EQ((CivilDate{f.year, f.month, f.day}), date) << t;
    EXPECT_EQ(((int64_t{f.hour} * 60 + f.minute) * 60 + f.second) * 1000 + f.millisecond,
              t / 1000 - day_number * 86'400'000)
        << t;
    const bool signs_agree =
        t >= 0 ? (f.hour >= 0 && f.minute >= 0 && f.second >= 0 && f.millisecond >= 0)
               : (f.hour <= 0 && f.minute <= 0 && f.second <= 0 && f.millisecond <= 0);
    EXPECT_TRUE(signs_agree) << t;
    // The sum alone would accept minute 90 in place of one hour and 30 minutes; these bounds leave
    // a single valid split.
    EXPECT_LT(f.hour < 0 ? -f.hour : f.hour, 24) << t;
    EXPECT_LT(f.minute < 0 ? -f.minute : f.minute, 60) << t;
    EXPECT_LT(f.second < 0 ? -f.second : f.second, 60) << t;
    EXPECT_LT(f.millisecond < 0 ? -f.millisecond : f.millisecond, 1000) << t;
  };
  check(std::numeric_limits<int64_t>::min());
  check(std::numeric_limits<int64_t>::max());
  for (int i = 0; i < 100'000; ++i) {
    const auto bits = random();
    check(static_cast<int64_t>(bits));                      // anywhere
    // The shift leaves 44 bits, and subtracting 2^43 centres them on zero. Values spread over the
    // whole int64 range would hardly ever fall this close to day 0, where the sign changes.
    check(static_cast<int64_t>(bits >> 20) - (1LL << 43));  // within about 100 days of day 0
  }
}

}  // namespace
}  // namespace testing
}  // namespace vantle
