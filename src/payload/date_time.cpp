#include "payload/date_time.h"

#include <algorithm>
#include <limits>

namespace vantle {

namespace {


// Day number of 0000-03-01, the start of the 400-year era that contains
// day 0. Counting from a 1 March puts February 29 at the end of the year.
constexpr int64_t kDayNumberOfEraStart = -693'899;

constexpr int64_t kDaysPerEra = 146'097;  // 400 Gregorian years

constexpr int64_t kDayNumberOf1970 = 25'569;
constexpr int64_t kSecondsPerDay = 86'400;
constexpr int64_t kMicrosecondsPerSecond = 1'000'000;

}  // namespace

// Counts days in 400-year eras that begin on 1 March, so that every leap
// day is the last day of its year and the months from March on have the
// lengths 31 30 31 30 31 31 30 31 30 31 31 28/29. The arithmetic is in 64
// bits, so every 32-bit day number is safe, and the era is found by floor
// division, so every step below keeps its range for days before year 0 too.
CivilDate DateFromDayNumber(int32_t day_number) {
  const int64_t days = int64_t{day_number} - kDayNumberOfEraStart;  // days from 0000-03-01
  const int64_t era = (days >= 0 ? days : days - (kDaysPerEra - 1)) / kDaysPerEra;  // floor
  const int64_t day_of_era = days - era * kDaysPerEra;                              // [0, 146096]
  // Without the leap days up to day_of_era (one per 1460 days, less one per
  // century, plus the era's last day) every year has 365 days.
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) /
      365;  // [0, 399]
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 -
                                            year_of_era / 100);  // [0, 365], 0 is 1 March
  // Month lengths from March follow 153 days per 5 months.
  const int64_t month_from_march = (5 * day_of_year + 2) / 153;  // [0, 11], 0 is March
  const int64_t day_of_month = day_of_year - (153 * month_from_march + 2) / 5 + 1;  // [1, 31]
  const int64_t month =
      month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;  // [1, 12]
  // January and February close a year that began in March of the year before.
  const int64_t year = era * 400 + year_of_era + (month <= 2 ? 1 : 0);
  return CivilDate{static_cast<int32_t>(year), static_cast<int32_t>(month),
                   static_cast<int32_t>(day_of_month)};
}

int64_t HostDateTimeFromUnixSeconds(int64_t unix_seconds) noexcept {
  constexpr int64_t kEpochSeconds = kDayNumberOf1970 * kSecondsPerDay;
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / kMicrosecondsPerSecond;
  // Seconds from day 0, within the range whose microseconds fit.
  const int64_t clamped = std::clamp(unix_seconds, -kLimit - kEpochSeconds, kLimit - kEpochSeconds);
  return (clamped + kEpochSeconds) * kMicrosecondsPerSecond;
}

CalendarFields BreakDownDateTime(int64_t host_date_time) {
  // Truncating division: for every int64 the day number lies in
  // [-106751991, 106751991] and the other values keep the sign of the input.
  const int64_t day_number = host_date_time / kMicrosecondsPerDay;
  const int64_t second_of_day =
      host_date_time % kMicrosecondsPerDay / 1'000'000;  // [-86399, 86399]
  const CivilDate date = DateFromDayNumber(static_cast<int32_t>(day_number));
  return CalendarFields{
      date.year,
      date.month,
      date.day,
      static_cast<int32_t>(second_of_day / 3600),          // [-23, 23], so no "mod 24" is needed
      static_cast<int32_t>(second_of_day / 60 % 60),       // [-59, 59]
      static_cast<int32_t>(second_of_day % 60),            // [-59, 59]
      static_cast<int32_t>(host_date_time / 1000 % 1000),  // [-999, 999], truncated, never rounded
  };
}

}  // namespace vantle
