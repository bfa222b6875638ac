// The date breakdown over every 64-bit host date-time and every 32-bit day
// number.
//
// A day number's date is checked by counting the days back from the date
// with a different algorithm (days from civil, Howard Hinnant's); the time
// fields must put the date-time's milliseconds back together; the timestamp
// must be what the C formatter makes of the fields with the format that
// defines it, within its 40-byte buffer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_bytes.h"
#include "payload/date_time.h"
#include "payload/timestamp_text.h"

namespace {

constexpr int64_t kMicrosPerDay = 86'400'000'000;
constexpr int64_t kDay0FromUnixEpoch = -25'569;  // 1899-12-30 is 25569 days before 1970-01-01

bool IsLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int64_t year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the proleptic Gregorian date (floor division).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

void CheckDate(int32_t day_number) {
  const vantle::CivilDate date = vantle::DateFromDayNumber(day_number);
  FUZZ_CHECK(date.month >= 1 && date.month <= 12);
  FUZZ_CHECK(date.day >= 1 && date.day <= DaysInMonth(date.year, date.month));
  FUZZ_CHECK(DaysFromCivil(date.year, date.month, date.day) - kDay0FromUnixEpoch == day_number);
}

void CheckBreakDown(int64_t time) {
  const vantle::CalendarFields fields = vantle::BreakDownDateTime(time);
  const vantle::CivilDate date =
      vantle::DateFromDayNumber(static_cast<int32_t>(time / kMicrosPerDay));
  FUZZ_CHECK(fields.year == date.year && fields.month == date.month && fields.day == date.day);

  // A time before day 0 has time fields of zero or below.
  const int sign = time >= 0 ? 1 : -1;
  FUZZ_CHECK(sign * fields.hour >= 0 && sign * fields.hour <= 23);
  FUZZ_CHECK(sign * fields.minute >= 0 && sign * fields.minute <= 59);
  FUZZ_CHECK(sign * fields.second >= 0 && sign * fields.second <= 59);
  FUZZ_CHECK(sign * fields.millisecond >= 0 && sign * fields.millisecond <= 999);
  const int64_t milliseconds =
      ((int64_t{fields.hour} * 60 + fields.minute) * 60 + fields.second) * 1000 +
      fields.millisecond;
  FUZZ_CHECK(milliseconds == time % kMicrosPerDay / 1000);

  char expected[64];
  const int length = std::snprintf(expected, sizeof expected, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                                   fields.year, fields.month, fields.day, fields.hour,
                                   fields.minute, fields.second, fields.millisecond);
  FUZZ_CHECK(length < 40);
  const std::string text = vantle::TimestampText(time);
  FUZZ_CHECK(text == expected);
  if (time >= 0) FUZZ_CHECK(text.size() <= 26);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  vantle::fuzz::ByteReader reader(data, size);
  const auto time = reader.Number<int64_t>();
  CheckBreakDown(time);
  CheckDate(static_cast<int32_t>(time));  // the low half, as a day number
  CheckDate(static_cast<int32_t>(time / kMicrosPerDay));
  return 0;
}
