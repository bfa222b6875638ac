#include "payload/hex.h"

namespace vantle {

namespace {

// The value of one hexadecimal digit; nothing for any other byte.
std::optional<unsigned> DigitValue(char c, HexLetters letters) noexcept {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (letters == HexLetters::kEitherCase && c >= 'A' && c <= 'F') {
    return static_cast<unsigned>(c - 'A' + 10);
  }
  return std::nullopt;
}

}  // namespace

void AppendHex(std::string& out, uint64_t value, int digits) {
  constexpr char kDigits[] = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i) out += kDigits[(value >> (4 * i)) & 0xFu];
}

std::optional<uint64_t> HexValueAt(std::string_view text, std::size_t at, std::size_t count,
                                   HexLetters letters) noexcept {
  if (at > text.size() || text.size() - at < count) return std::nullopt;
  uint64_t value = 0;
  for (std::size_t k = at; k < at + count; ++k) {
    const std::optional<unsigned> digit = DigitValue(text[k], letters);
    if (!digit) return std::nullopt;
    value = value * 16 + *digit;
  }
  return value;
}

}  // namespace vantle
