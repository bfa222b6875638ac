#include "payload/control_bytes.h"

#include <algorithm>

namespace vantle {

bool HasControlBytes(std::string_view text) noexcept {
  return std::any_of(text.begin(), text.end(), IsControlByte);
}

void AppendShownByte(std::string& out, char c) {
  if (!IsControlByte(c)) {
    out += c;
    return;
  }
  switch (c) {
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    case '\t': out += "\\t"; return;
    default: {
      constexpr char kHex[] = "0123456789abcdef";
      const auto byte = static_cast<unsigned char>(c);
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xFu];
    }
  }
}

void AppendWithControlBytesShown(std::string& out, std::string_view text) {
  for (const char c : text) AppendShownByte(out, c);
}

}  // namespace vantle
