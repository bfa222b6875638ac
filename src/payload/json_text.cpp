#include "payload/json_text.h"

#include <charconv>
#include <cmath>
#include <cstddef>

#include "payload/date_time.h"

namespace vantle {

namespace {

// Room for any "%.10g" text (at most 17 characters) and any 64-bit integer.
constexpr std::size_t kNumberBufferSize = 64;

// The "%.10g" text of the doubles from 1.7976931345e308 up to the largest
// one: the only finite text that lies beyond the double range.
constexpr std::string_view kBeyondDoubleRange = "1.797693135e+308";

// Room for any timestamp: a 7-character year, negative time fields and the
// separators come to at most 31 characters.
constexpr std::size_t kTimestampBufferSize = 40;

bool NeedsEscape(unsigned char byte) { return byte < 0x20 || byte == '"' || byte == '\\'; }

void AppendEscape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\b': out.append("\\b", 2); return;
    case '\t': out.append("\\t", 2); return;
    case '\n': out.append("\\n", 2); return;
    case '\f': out.append("\\f", 2); return;
    case '\r': out.append("\\r", 2); return;
    case '"': out.append("\\\"", 2); return;
    case '\\': out.append("\\\\", 2); return;
    default: break;
  }
  constexpr char kHexDigits[] = "0123456789abcdef";
  const char escape[6] = {'\\', 'u', '0', '0', kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
  out.append(escape, sizeof escape);
}

// "%.10g" without the locale: std::to_chars with the general format is
// specified as printf's %g in the C locale, so its separator is always '.'.
char* WriteNumber(char* first, char* last, double value) {
  return std::to_chars(first, last, value, std::chars_format::general, 10).ptr;
}

char* WriteInteger(char* first, char* last, int64_t value) { return std::to_chars(first, last, value).ptr; }

// What printf's "%0<width>d" writes: the minus sign counts toward the width,
// and the digits are padded with leading zeros to fill it.
char* WritePadded(char* out, int32_t value, int width) {
  uint32_t magnitude = static_cast<uint32_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0u - magnitude;
    --width;
  }
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  for (int i = count; i < width; ++i) *out++ = '0';
  while (count > 0) *out++ = digits[--count];
  return out;
}

char* WriteTimestamp(char* out, int64_t utc_host_date_time) {
  const CalendarFields fields = BreakDownDateTime(utc_host_date_time);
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
  out = WritePadded(out, fields.second, 2);
  *out++ = '.';
  out = WritePadded(out, fields.millisecond, 3);
  *out++ = 'Z';
  return out;
}

}  // namespace

void AppendJsonEscaped(std::string& out, std::string_view text) {
  // Bytes that need no escape are copied in runs, not one by one.
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!NeedsEscape(byte)) continue;
    out.append(text.data() + run_start, i - run_start);
    AppendEscape(out, byte);
    run_start = i + 1;
  }
  out.append(text.data() + run_start, text.size() - run_start);
}

std::string JsonEscape(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 8);
  AppendJsonEscaped(result, text);
  return result;
}

std::string NumberText(double value) {
  char buffer[kNumberBufferSize];
  const char* end = WriteNumber(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, static_cast<std::size_t>(end - buffer));
}

void AppendJsonNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null", 4);
    return;
  }
  char buffer[kNumberBufferSize];
  const char* end = WriteNumber(buffer, buffer + sizeof buffer, value);
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  // Ten digits round the largest doubles up to 1.797693135e+308, past the
  // largest double: JSON readers reject that number or read an infinity, so
  // it is written like an infinity.
  const std::string_view magnitude = text.front() == '-' ? text.substr(1) : text;
  if (magnitude == kBeyondDoubleRange) {
    out.append("null", 4);
    return;
  }
  out.append(text);
}

std::string IntegerText(int64_t value) {
  char buffer[kNumberBufferSize];
  const char* end = WriteInteger(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, static_cast<std::size_t>(end - buffer));
}

void AppendIntegerText(std::string& out, int64_t value) {
  char buffer[kNumberBufferSize];
  const char* end = WriteInteger(buffer, buffer + sizeof buffer, value);
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

std::string TimestampText(int64_t utc_host_date_time) {
  char buffer[kTimestampBufferSize];
  const char* end = WriteTimestamp(buffer, utc_host_date_time);
  return std::string(buffer, static_cast<std::size_t>(end - buffer));
}

void AppendTimestampText(std::string& out, int64_t utc_host_date_time) {
  char buffer[kTimestampBufferSize];
  const char* end = WriteTimestamp(buffer, utc_host_date_time);
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

}  // namespace vantle
