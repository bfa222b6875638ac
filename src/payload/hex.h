// Hexadecimal digits, written and read: the lowercase digits that the
// study writes (escapes, file names) and the reader of the digits that
// texts hold. Inline: the token hider reads digits at every byte of a
// quoted answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// Appends the lowest 4 * digits bits of value as that many lowercase
// hexadecimal digits, the most significant first, zeros included
// (AppendHex(out, 0x1f, 4) appends "001f").
inline void AppendHex(std::string& out, uint64_t value, int digits) {
  constexpr char kDigits[] = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i) out += kDigits[(value >> (4 * i)) & 0xFu];
}

// Which letters a reader takes as the digits 10 to 15.
enum class HexLetters {
  kLowercase,  // a to f only
  kEitherCase  // a to f and A to F
};

// The value of one hexadecimal digit; nothing for any other byte.
constexpr std::optional<unsigned> HexDigitValue(char c, HexLetters letters) noexcept {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (letters == HexLetters::kEitherCase && c >= 'A' && c <= 'F') {
    return static_cast<unsigned>(c - 'A' + 10);
  }
  return std::nullopt;
}

// The value of the count (at most 16) hexadecimal digits text[at, at +
// count); nothing when text ends before them or one of them is no digit.
constexpr std::optional<uint64_t> HexValueAt(std::string_view text, std::size_t at,
                                             std::size_t count, HexLetters letters) noexcept {
  if (at > text.size() || text.size() - at < count) return std::nullopt;
  uint64_t value = 0;
  for (std::size_t k = at; k < at + count; ++k) {
    const std::optional<unsigned> digit = HexDigitValue(text[k], letters);
    if (!digit) return std::nullopt;
    value = value * 16 + *digit;
  }
  return value;
}

}  // namespace vantle
