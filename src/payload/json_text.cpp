#include "payload/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "payload/date_time.h"

namespace vantle {

namespace {

bool NeedsEscape(unsigned char byte) { return byte < 0x20 || byte == '"' || byte == '\\'; }

uint64_t LoadEightBytes(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Whether any of the eight bytes of word needs an escape, tested on all
// eight at once: (x - 0x01..01 * n) & ~x & 0x80..80 is non-zero exactly when
// some byte of x is below n (for n up to 0x80), and a byte equals c when the
// same byte of x ^ (0x01..01 * c) is below 1. The byte order does not matter.
bool AnyNeedsEscape(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighBits = 0x8080808080808080;
  const uint64_t quotes = word ^ (kOnes * '"');
  const uint64_t backslashes = word ^ (kOnes * '\\');
  const uint64_t below_space = (word - kOnes * 0x20) & ~word;
  const uint64_t is_quote = (quotes - kOnes) & ~quotes;
  const uint64_t is_backslash = (backslashes - kOnes) & ~backslashes;
  return ((below_space | is_quote | is_backslash) & kHighBits) != 0;
}

// Whether any byte of the text needs an escape, tested eight bytes at a
// time; the bytes that do not fill a word are tested in a word that
// overlaps them (a byte tested twice does no harm), or, below eight bytes,
// in a word made of overlapping pieces and padded with spaces.
bool AnyNeedsEscape(const char* data, std::size_t size) {
  if (size >= 8) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      if (AnyNeedsEscape(LoadEightBytes(data + i))) return true;
    }
    return i < size && AnyNeedsEscape(LoadEightBytes(data + size - 8));
  }
  if (size >= 4) {
    uint32_t first, last;
    std::memcpy(&first, data, 4);
    std::memcpy(&last, data + size - 4, 4);
    return AnyNeedsEscape(uint64_t{first} | uint64_t{last} << 32);
  }
  if (size == 0) return false;
  // One to three bytes: the first, the middle and the last cover them all.
  const uint64_t word = 0x2020202020000000 | uint64_t{static_cast<unsigned char>(data[0])} |
                        uint64_t{static_cast<unsigned char>(data[size / 2])} << 8 |
                        uint64_t{static_cast<unsigned char>(data[size - 1])} << 16;
  return AnyNeedsEscape(word);
}

// The letter of a byte's two-character escape, or 0 when the byte is
// written as \u00xx.
char EscapeLetter(unsigned char byte) {
  switch (byte) {
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\f': return 'f';
    case '\r': return 'r';
    case '"': return '"';
    case '\\': return '\\';
    default: return 0;
  }
}

std::size_t EscapedByteSize(unsigned char byte) {
  if (!NeedsEscape(byte)) return 1;
  return EscapeLetter(byte) != 0 ? 2 : 6;
}

char* WriteEscape(char* out, unsigned char byte) {
  *out++ = '\\';
  if (const char letter = EscapeLetter(byte); letter != 0) {
    *out++ = letter;
    return out;
  }
  constexpr char kHexDigits[] = "0123456789abcdef";
  *out++ = 'u';
  *out++ = '0';
  *out++ = '0';
  *out++ = kHexDigits[byte >> 4];
  *out++ = kHexDigits[byte & 0x0F];
  return out;
}

char* WriteByte(char* out, unsigned char byte) {
  if (NeedsEscape(byte)) return WriteEscape(out, byte);
  *out = static_cast<char>(byte);
  return out + 1;
}

// What printf's "%0<width>d" writes: the minus sign counts toward the width,
// and the digits are padded with leading zeros to fill it. For values that
// the fast form below does not take.
char* WritePaddedSlowly(char* out, int32_t value, int width) {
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

// "00" to "99", two characters each.
constexpr char kTwoDigits[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* WriteTwoDigits(char* out, uint32_t value) {
  std::memcpy(out, &kTwoDigits[2 * value], 2);
  return out + 2;
}

}  // namespace

char* WritePadded(char* out, int32_t value, int width) {
  // The usual fields: two digits, a three-digit millisecond, a four-digit
  // year; each written from the table without a division loop.
  if (value >= 0) {
    const auto v = static_cast<uint32_t>(value);
    if (width == 2 && v < 100) return WriteTwoDigits(out, v);
    if (width == 3 && v < 1000) {
      *out++ = static_cast<char>('0' + v / 100);
      return WriteTwoDigits(out, v % 100);
    }
    if (width == 4 && v < 10000) return WriteTwoDigits(WriteTwoDigits(out, v / 100), v % 100);
  }
  return WritePaddedSlowly(out, value, width);
}

std::size_t JsonEscapedSize(std::string_view text) {
  const char* const data = text.data();
  if (!AnyNeedsEscape(data, text.size())) return text.size();  // the usual text
  std::size_t size = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    if (!AnyNeedsEscape(LoadEightBytes(data + i))) {
      size += 8;
      continue;
    }
    for (std::size_t j = i; j < i + 8; ++j)
      size += EscapedByteSize(static_cast<unsigned char>(data[j]));
  }
  for (; i < text.size(); ++i) size += EscapedByteSize(static_cast<unsigned char>(data[i]));
  return size;
}

namespace {

// A text that needs escapes: word by word, byte by byte where a word holds
// one. Out of line, so that the usual text's path stays short.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
char* WriteJsonEscapedBytes(char* out, const char* data, std::size_t size) {
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const uint64_t word = LoadEightBytes(data + i);
    if (!AnyNeedsEscape(word)) {
      std::memcpy(out, &word, sizeof word);
      out += 8;
      continue;
    }
    for (std::size_t j = i; j < i + 8; ++j)
      out = WriteByte(out, static_cast<unsigned char>(data[j]));
  }
  for (; i < size; ++i) out = WriteByte(out, static_cast<unsigned char>(data[i]));
  return out;
}

}  // namespace

char* WriteJsonEscaped(char* out, std::string_view text) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  if (size < 8) {
    if (AnyNeedsEscape(data, size)) return WriteJsonEscapedBytes(out, data, size);
    // Copied in pieces of fixed size that overlap, as they were tested: two
    // of four bytes, or the first, the middle and the last byte.
    if (size >= 4) {
      std::memcpy(out, data, 4);
      std::memcpy(out + size - 4, data + size - 4, 4);
    } else if (size != 0) {
      out[0] = data[0];
      out[size / 2] = data[size / 2];
      out[size - 1] = data[size - 1];
    }
    return out + size;
  }
  // Tested and copied in one pass, eight bytes at a time; the bytes that do
  // not fill a word go in a word that overlaps the one before (written
  // twice, the same bytes). At the first word that needs an escape, the rest
  // from that word on goes byte by byte; everything before it is in place.
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const uint64_t word = LoadEightBytes(data + i);
    if (AnyNeedsEscape(word)) return WriteJsonEscapedBytes(out + i, data + i, size - i);
    std::memcpy(out + i, &word, sizeof word);
  }
  if (i < size) {
    const uint64_t last = LoadEightBytes(data + size - 8);
    if (AnyNeedsEscape(last)) return WriteJsonEscapedBytes(out + i, data + i, size - i);
    std::memcpy(out + size - 8, &last, sizeof last);
  }
  return out + size;
}

void AppendJsonEscaped(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.resize(start + JsonEscapedSize(text));
  WriteJsonEscaped(out.data() + start, text);
}

std::string JsonEscape(std::string_view text) {
  // Room for the text and a few escapes, or for all of them: one allocation.
  const std::size_t size = JsonEscapedSize(text);
  std::string result;
  result.reserve(std::max(text.size() + 8, size));
  result.resize(size);
  WriteJsonEscaped(result.data(), text);
  return result;
}

// "%.10g" without the locale: std::to_chars with the general format is
// specified as printf's %g in the C locale, so its separator is always '.'.
// The longest text, such as -1.797693135e+308, has 17 characters.
namespace {

// a * b exactly, as the rounded product and what it left out (Dekker's
// product with Veltkamp's split; exact for the magnitudes used here).
struct ExactProduct {
  double rounded;
  double rest;
};
ExactProduct MultiplyExactly(double a, double b) {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double product = a * b;
  const double a_scaled = kSplitter * a;
  const double a_high = a_scaled - (a_scaled - a);
  const double a_low = a - a_high;
  const double b_scaled = kSplitter * b;
  const double b_high = b_scaled - (b_scaled - b);
  const double b_low = b - b_high;
  const double rest =
      ((a_high * b_high - product) + a_high * b_low + a_low * b_high) + a_low * b_low;
  return {product, rest};
}

// "%.10g" of a value whose ten-digit form is plain decimal (no exponent),
// from its ten significant digits as one integer; 0 when the value is not
// one that this takes (then the C++ library's formatter decides). The
// digits are the exact product of the value and a power of ten, rounded
// to the nearest integer; a product that lies too near a half (where the
// rounding of the product itself could decide) is left to the library.
std::size_t FormatPlainNumberText(double value, char (&buffer)[kNumberTextCapacity]) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3,  1e4,  1e5,  1e6,
                                       1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13};
  const double magnitude = std::fabs(value);
  if (!(magnitude >= 1e-4 && magnitude < 1e10)) return 0;  // also NaN
  // The decimal exponent: 10^exponent <= magnitude, as far as the doubles
  // of the powers below 1 tell it; a wrong guess shows in the digits' count.
  int exponent = 9;
  while (exponent > -4 &&
         magnitude < (exponent >= 0 ? kPowers[exponent] : 1.0 / kPowers[-exponent]))
    --exponent;
  const ExactProduct scaled = MultiplyExactly(magnitude, kPowers[9 - exponent]);
  const double nearest = std::nearbyint(scaled.rounded);
  const double fraction = scaled.rounded - nearest;  // exact: both lie within 2^34 of each other
  if (std::fabs(fraction) > 0.4999 || nearest < 1e9 || nearest >= 1e10) return 0;
  // The exact product lies within 0.4999 + |rest| (far below 0.5) of nearest.
  char digits[10];
  auto whole = static_cast<uint64_t>(nearest);
  for (int i = 9; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  }
  int count = 10;
  while (count > 1 && digits[count - 1] == '0') --count;

  char* out = buffer;
  if (std::signbit(value)) *out++ = '-';
  if (exponent >= 0) {
    const int integer_digits = exponent + 1;
    for (int i = 0; i < integer_digits; ++i) *out++ = digits[i];
    if (count > integer_digits) {
      *out++ = '.';
      for (int i = integer_digits; i < count; ++i) *out++ = digits[i];
    }
  } else {
    *out++ = '0';
    *out++ = '.';
    for (int i = -1; i > exponent; --i) *out++ = '0';
    for (int i = 0; i < count; ++i) *out++ = digits[i];
  }
  return static_cast<std::size_t>(out - buffer);
}

}  // namespace

std::size_t FormatNumberText(double value, char (&buffer)[kNumberTextCapacity]) {
  if (const std::size_t length = FormatPlainNumberText(value, buffer); length != 0) return length;
  const auto result =
      std::to_chars(buffer, buffer + kNumberTextCapacity, value, std::chars_format::general, 10);
  return result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - buffer) : 0;
}

std::string NumberText(double value) {
  char buffer[kNumberTextCapacity];
  return std::string(buffer, FormatNumberText(value, buffer));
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

std::size_t FormatJsonNumber(double value, char (&buffer)[kNumberTextCapacity]) {
  const std::string_view text =
      JsonNumberText(std::string_view(buffer, FormatNumberText(value, buffer)));
  if (text.data() != buffer) std::memcpy(buffer, text.data(), text.size());
  return text.size();
}

void AppendJsonNumber(std::string& out, double value) {
  char buffer[kNumberTextCapacity];
  out.append(buffer, FormatJsonNumber(value, buffer));
}

std::size_t FormatIntegerText(int64_t value, char (&buffer)[kNumberTextCapacity]) {
  const auto result =
      std::to_chars(buffer, buffer + kNumberTextCapacity, value);  // at most 20 characters
  return result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - buffer) : 0;
}

std::string IntegerText(int64_t value) {
  char buffer[kNumberTextCapacity];
  return std::string(buffer, FormatIntegerText(value, buffer));
}

void AppendIntegerText(std::string& out, int64_t value) {
  char buffer[kNumberTextCapacity];
  out.append(buffer, FormatIntegerText(value, buffer));
}

// The longest text, of a time before day 0 with a seven-character year and
// four negative time fields, has 31 characters.
std::size_t FormatTimestampText(int64_t utc_host_date_time,
                                char (&buffer)[kTimestampTextCapacity]) {
  const CalendarFields fields = BreakDownDateTime(utc_host_date_time);
  if (fields.year >= 0 && fields.year < 10000 && utc_host_date_time >= 0) {
    // From day 0 to the year 9999 every field is non-negative and has its
    // width: straight from the digit table.
    char* out = WriteTwoDigits(WriteTwoDigits(buffer, static_cast<uint32_t>(fields.year) / 100),
                               static_cast<uint32_t>(fields.year) % 100);
    *out++ = '-';
    out = WriteTwoDigits(out, static_cast<uint32_t>(fields.month));
    *out++ = '-';
    out = WriteTwoDigits(out, static_cast<uint32_t>(fields.day));
    *out++ = 'T';
    out = WriteTwoDigits(out, static_cast<uint32_t>(fields.hour));
    *out++ = ':';
    out = WriteTwoDigits(out, static_cast<uint32_t>(fields.minute));
    *out++ = ':';
    out = WriteTwoDigits(out, static_cast<uint32_t>(fields.second));
    *out++ = '.';
    *out++ = static_cast<char>('0' + fields.millisecond / 100);
    out = WriteTwoDigits(out, static_cast<uint32_t>(fields.millisecond) % 100);
    *out++ = 'Z';
    return static_cast<std::size_t>(out - buffer);
  }
  char* out = buffer;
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
  return static_cast<std::size_t>(out - buffer);
}

std::string TimestampText(int64_t utc_host_date_time) {
  char buffer[kTimestampTextCapacity];
  return std::string(buffer, FormatTimestampText(utc_host_date_time, buffer));
}

void AppendTimestampText(std::string& out, int64_t utc_host_date_time) {
  char buffer[kTimestampTextCapacity];
  out.append(buffer, FormatTimestampText(utc_host_date_time, buffer));
}

}  // namespace vantle
