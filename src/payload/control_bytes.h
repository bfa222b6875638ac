// Control bytes: the bytes below 0x20 and 0x7F. They must never reach a
// request line or a header, and they are written out as visible text where
// a text from outside (an answer, a host text) goes into a log, so that it
// stays on one line and shows every byte that it holds.
#pragma once

#include <string>
#include <string_view>

namespace vantle {

constexpr bool IsControlByte(char c) noexcept {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// True when text holds a control byte.
bool HasControlBytes(std::string_view text) noexcept;

// Appends c as it is shown: a control byte as \r, \n, \t or \xNN (two
// lower-case hex digits), any other byte as it is.
void AppendShownByte(std::string& out, char c);

// Appends text with every control byte written as AppendShownByte writes
// it, and every other byte as it is.
void AppendWithControlBytesShown(std::string& out, std::string_view text);

}  // namespace vantle
