// Byte classes and case of ASCII, decided here rather than by the C
// library, whose answers follow the process's locale. Bytes 0x80 to 0xFF
// belong to no class and have no case.
#pragma once

#include <cstddef>
#include <string_view>

namespace vantle {

constexpr bool IsAsciiDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// ASCII letters and digits.
constexpr bool IsAsciiAlphanumeric(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsAsciiDigit(c);
}

// Space, \t, \n, \v, \f and \r: the "C" locale's white space.
constexpr bool IsAsciiSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr char AsciiLower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char AsciiUpper(char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether text begins with prefix, ignoring the case of A to Z.
constexpr bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) noexcept {
  if (prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Texts usually stand in the same case: equal bytes need no folding.
    if (text[i] != prefix[i] && AsciiLower(text[i]) != AsciiLower(prefix[i])) return false;
  }
  return true;
}

// Whether the two texts are equal, ignoring the case of A to Z.
constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && StartsWithIgnoringCase(a, b);
}

}  // namespace vantle
