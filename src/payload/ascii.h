// Byte classes and case of ASCII, decided here rather than by the C
// library, whose answers follow the process's locale. Bytes 0x80 to 0xFF
// belong to no class and have no case.
#pragma once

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

}  // namespace vantle
