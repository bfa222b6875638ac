// Hand-written floors of the payload texts, shared by the benchmarks and the
// instruction-count driver: the same bytes as the study writes for the
// example records, from one buffer, the pieces copied unchecked and the
// numbers written by to_chars. They show what the study's own forms cost
// beyond the least that the same output needs.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "payload/bodies.h"
#include "payload/date_time.h"

namespace vantle::floors {

template <std::size_t N>
inline char* Put(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return out + N - 1;
}
inline char* Put(char* out, const std::string& text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// A fill's body in one buffer (room for at least 512 bytes); gives its end.
inline char* WriteFillBodyFloor(const OutgoingFill& fill, char* out) {
  out = Put(out, R"({"fill_id":")");
  out = Put(out, fill.fill_id);
  out = Put(out, R"(","instrument":")");
  out = Put(out, fill.instrument);
  out = Put(out, R"(","account":")");
  out = Put(out, fill.account);
  out = Put(out, R"(","side":")");
  out = Put(out, fill.side);
  out = Put(out, R"(","size":)");
  out = std::to_chars(out, out + 32, fill.size).ptr;
  out = Put(out, R"(,"price":)");
  out = std::to_chars(out, out + 32, fill.price, std::chars_format::general, 10).ptr;
  out = Put(out, R"(,"timestamp":")");
  out = Put(out, fill.timestamp);
  return Put(out, R"("})");
}

// Two decimal digits of value (0 to 99) from a table; gives the end.
inline char* TwoDigits(char* out, int value) {
  static constexpr char kTwoDigits[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  std::memcpy(out, &kTwoDigits[2 * value], 2);
  return out + 2;
}

// The timestamp text of a date-time of the years 1000 to 9999 into out (24
// bytes of room); gives its end.
inline char* WriteTimestampFloor(int64_t host_date_time, char* out) {
  const CalendarFields f = BreakDownDateTime(host_date_time);
  out = TwoDigits(TwoDigits(out, f.year / 100), f.year % 100);
  *out++ = '-';
  out = TwoDigits(out, f.month);
  *out++ = '-';
  out = TwoDigits(out, f.day);
  *out++ = 'T';
  out = TwoDigits(out, f.hour);
  *out++ = ':';
  out = TwoDigits(out, f.minute);
  *out++ = ':';
  out = TwoDigits(out, f.second);
  *out++ = '.';
  *out++ = static_cast<char>('0' + f.millisecond / 100);
  out = TwoDigits(out, f.millisecond % 100);
  *out++ = 'Z';
  return out;
}

// The same texts as strings, one allocation each, like the study's string
// forms.
inline std::string FillBodyFloorText(const OutgoingFill& fill) {
  char buffer[512];
  return std::string(buffer, WriteFillBodyFloor(fill, buffer));
}
inline std::string TimestampFloorText(int64_t host_date_time) {
  char buffer[24];
  return std::string(buffer, WriteTimestampFloor(host_date_time, buffer));
}

}  // namespace vantle::floors
