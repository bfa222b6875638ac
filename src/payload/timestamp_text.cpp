#include "payload/timestamp_text.h"

#include "payload/date_time.h"
#include "payload/integer_text.h"

namespace vantle {

namespace {

// Writes fields as "%04d-%02d-%02dT%02d:%02d:%02d"; gives the end.
char* WriteDateAndTime(char* out, const CalendarFields& fields) {
  out = WritePadded(out, fields.year, 4);
  *out++ = '-';
  out = WritePadded(out, fields.month, 2);
  *out++ = '-';
  out = WritePadded(out, fields.day, 2);
  *out++ = 'T';
  out = WritePadded(out, fields.hour, 2);
  *out++ = ':';
  out = WritePadded(out, fields.minute, 2);
  *out++ = ':';
  return WritePadded(out, fields.second, 2);
}

}  // namespace

std::string TimestampText(int64_t utc_host_date_time) {
  const CalendarFields fields = BreakDownDateTime(utc_host_date_time);
  // The longest text, of a time before day 0 with a seven-character year
  // and four negative time fields, has 31 characters.
  char buffer[40];
  char* out = WriteDateAndTime(buffer, fields);
  *out++ = '.';
  out = WritePadded(out, fields.millisecond, 3);
  *out++ = 'Z';
  return std::string(buffer, out);
}

std::string LogTimeText(int64_t unix_seconds) {
  // From 1899-12-30 on, the longest text, of a year of six digits, has 22
  // characters.
  char buffer[40];
  char* out =
      WriteDateAndTime(buffer, BreakDownDateTime(HostDateTimeFromUnixSeconds(unix_seconds)));
  *out++ = 'Z';
  return std::string(buffer, out);
}

}  // namespace vantle
