// Hexadecimal digits, written and read: the lowercase digits that the
// study writes (escapes, file names) and the reader of the digits that
// texts hold.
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
void AppendHex(std::string& out, uint64_t value, int digits);

// Which letters a reader takes as the digits 10 to 15.
enum class HexLetters {
  kLowercase,  // a to f only
  kEitherCase  // a to f and A to F
};

// The value of the count (at most 16) hexadecimal digits text[at, at +
// count); nothing when text ends before them or one of them is no digit.
std::optional<uint64_t> HexValueAt(std::string_view text, std::size_t at, std::size_t count,
                                   HexLetters letters) noexcept;

}  // namespace vantle
