// Control bytes: the bytes below 0x20 and 0x7F. They must never reach a
// request line or a header, and they are written out as visible text where
// a text from outside (an answer, a host text) goes into a log, so that it
// stays on one line and shows every byte that it holds. In the log file the
// three Unicode line breaks are written out too, so that the line stays one
// line for readers that end lines at them.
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

// Appends text as a log file line shows it: every control byte written as
// AppendShownByte writes it, the UTF-8 forms of U+0085, U+2028 and U+2029
// (where readers such as Python's str.splitlines and many editors end a
// line) as \u0085, \u2028 and \u2029, and every other byte as it is.
void AppendWithControlBytesShown(std::string& out, std::string_view text);

}  // namespace vantle
