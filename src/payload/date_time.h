// The host's date-time broken into calendar fields.
//
// A host date-time is a signed 64-bit count of microseconds from day 0,
// 1899-12-30 00:00:00.000000, in the proleptic Gregorian calendar, with no
// time zone and no leap seconds inside. A day number counts whole days from
// day 0 (day 25569 is 1970-01-01); every 64-bit date-time gives a day number
// that fits in 32 bits.
#pragma once

#include <cstdint>

namespace vantle {

// Microseconds in a day, the unit of the host's date-time over a day count.
inline constexpr int64_t kMicrosecondsPerDay = 86'400'000'000;

struct CivilDate {
  int32_t year;
  int32_t month;  // 1 to 12
  int32_t day;    // 1 to 31
  bool operator==(const CivilDate&) const = default;
};

struct CalendarFields {
  int32_t year, month, day, hour, minute, second, millisecond;
  bool operator==(const CalendarFields&) const = default;
};

// The Gregorian date of a day number, for every 32-bit value. Years before
// year 1 are counted astronomically: year 0 is 1 BC, a leap year, and year
// -1 is 2 BC.
CivilDate DateFromDayNumber(int32_t day_number);

// The host date-time of a time in whole seconds since 1970-01-01 UTC (the
// system clock's count); beyond the range of the host's date-time, the
// nearest end of it.
int64_t HostDateTimeFromUnixSeconds(int64_t unix_seconds) noexcept;

// The calendar fields of a host date-time. Divisions truncate toward zero
// and nothing is rounded: microseconds below a whole millisecond are
// dropped. A value before day 0 gives the date of its day number truncated
// toward zero and time fields that are zero or negative (a day and a half
// before day 0 gives 1899-12-29 with hour -12).
CalendarFields BreakDownDateTime(int64_t host_date_time);

}  // namespace vantle
