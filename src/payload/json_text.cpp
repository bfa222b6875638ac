#include "payload/json_text.h"

#include <charconv>
#include <optional>
#include <system_error>

#include "payload/date_time.h"
#include "payload/hex.h"

namespace vantle {

void AppendJsonEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20) {
          out += "\\u";
          AppendHex(out, byte, 4);
        } else {
          out += c;
        }
    }
  }
}

// std::to_chars with the general format is specified as printf's %g in the
// C locale, so its separator is always '.'. The longest text, such as
// -1.797693135e+308, has 17 characters.
std::string NumberText(double value) {
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 10);
  return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string();
}

std::string_view JsonNumberText(std::string_view number_text) noexcept {
  // Infinities and NaN are written as words, and every such word holds an
  // 'n' that no number text holds. Ten digits round the largest doubles up
  // to 1.797693135e+308, past the largest double: JSON readers reject that
  // number or read an infinity, so it is written like an infinity.
  if (number_text.find('n') != std::string_view::npos || number_text == "1.797693135e+308" ||
      number_text == "-1.797693135e+308") {
    return "null";
  }
  return number_text;
}

std::string IntegerText(int64_t value) {
  char buffer[24];  // at most 20 characters
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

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

namespace {

// The byte that \<escape> stands for, or nothing when it is refused; a
// \u escape is read by DecodeJsonString.
std::optional<char> EscapedByte(char escape, JsonEscapes escapes) noexcept {
  switch (escape) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case '"':
    case '\\': return escape;
    case 'b':
      if (escapes == JsonEscapes::kStrict) return '\b';
      break;
    case 'f':
      if (escapes == JsonEscapes::kStrict) return '\f';
      break;
    default: break;
  }
  if (escapes == JsonEscapes::kLenient) return escape;
  return std::nullopt;
}

}  // namespace

std::size_t DecodeJsonString(std::string_view text, JsonEscapes escapes, std::string* value) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char byte = text[i];
    if (byte == '"') return i;
    if (byte != '\\') {
      value->push_back(byte);
      continue;
    }
    if (++i == text.size()) break;
    if (text[i] == 'u' && escapes == JsonEscapes::kStrict) {
      // Four lowercase digits up to 0xFF, as AppendJsonEscaped writes them.
      const int64_t code = HexValueAt(text, i + 1, 4, HexLetters::kLowercase);
      if (code < 0 || code > 0xFF) break;
      value->push_back(static_cast<char>(code));
      i += 4;
      continue;
    }
    const std::optional<char> escaped = EscapedByte(text[i], escapes);
    if (!escaped) break;
    value->push_back(*escaped);
  }
  return std::string_view::npos;
}

}  // namespace vantle
