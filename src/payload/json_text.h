// The pieces from which the request bodies are written: the contents of a
// JSON string, numbers, integers and timestamps. The number and timestamp
// texts are also the ones that messages show.
//
// Texts are byte strings: bytes 0x80 to 0xFF are neither checked nor
// changed, so host texts reach the app byte for byte in whatever encoding
// they are. Nothing here depends on the process locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantle {

// Appends to out the contents of a JSON string literal for text, without
// the enclosing quotation marks: '"' and '\' and the bytes below 0x20 are
// escaped (\b \t \n \f \r by name, the others as \u00xx in lowercase hex);
// every other byte, 0x7F, '/' and 0x80 to 0xFF included, is unchanged.
void AppendJsonEscaped(std::string& out, std::string_view text);

// How a reader takes the escapes of a JSON string.
enum class JsonEscapes {
  // The discovery file, which the app writes and a person may edit: \n,
  // \r and \t stand for their control bytes, a backslash before any other
  // byte for that byte (\" \\ \/, but also \u, \b and \f, which give u,
  // b and f).
  kLenient,
  // The study's own files: exactly the escapes of AppendJsonEscaped (\"
  // \\ \b \t \n \f \r, and \u00xx in lowercase hex up to \u00ff);
  // any other escape is refused.
  kStrict,
};

// Decodes the contents of a JSON string that begins at text's first byte
// (just past its opening quote) into *value. Gives the place of the
// closing quote in text, or npos when there is none or an escape is
// refused; *value then holds what was decoded so far.
std::size_t DecodeJsonString(std::string_view text, JsonEscapes escapes, std::string* value);

// The text of "%.10g" in the C locale: ten significant digits, trailing
// zeros removed, exponent form below 1e-4 and from 1e10 on (1e-05,
// 1.23456789e+10), '.' as the decimal separator, -0 for negative zero.
// Infinities and NaN give the words inf, -inf, nan and -nan (as the GNU C
// formatter writes them), which are no JSON: such a text is for messages.
std::string NumberText(double value);

// The JSON form of a text of NumberText: the text itself for a finite
// value; the JSON literal null for an infinity or a NaN, which have no JSON
// form, and for the largest doubles (magnitude from 1.7976931345e308 on),
// whose ten-digit text 1.797693135e+308 lies beyond the double range, so
// that a body stays valid JSON that any reader can hold and the app can
// reject it as invalid instead of failing to read it.
std::string_view JsonNumberText(std::string_view number_text) noexcept;

// Decimal digits, with '-' when negative; no plus sign, no leading zeros.
std::string IntegerText(int64_t value);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" of a host date-time that is already in UTC,
// milliseconds truncated; the fields are written as "%04d-%02d-%02dT%02d:
// %02d:%02d.%03dZ" writes them, so years past 9999 get more digits and the
// negative fields of a time before day 0 keep their minus signs.
std::string TimestampText(int64_t utc_host_date_time);

// "YYYY-MM-DDTHH:MM:SSZ" of a time in whole seconds since 1970-01-01 UTC,
// the time of a log line: the fields as TimestampText writes them, without
// the milliseconds. Times before 1899-12-30 have no valid text.
std::string LogTimeText(int64_t unix_seconds);

// value written as printf's "%0<width>d" writes it (the minus sign counts
// toward the width). out needs room for 11 characters or width, whichever
// is more; gives the end of what it wrote.
char* WritePadded(char* out, int32_t value, int width);

}  // namespace vantle
