#include "payload/control_bytes.h"

#include <algorithm>
#include <optional>

#include "payload/hex.h"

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
    default: out += "\\x"; AppendHex(out, static_cast<unsigned char>(c), 2);
  }
}

namespace {

// The UTF-8 forms of the three characters beyond the control bytes at which
// Unicode-aware readers end a line, and how each is written out.
struct UnicodeLineBreak {
  std::string_view bytes;
  std::string_view shown;
};
constexpr UnicodeLineBreak kUnicodeLineBreaks[] = {
    {"\xC2\x85", "\\u0085"},      // NEXT LINE
    {"\xE2\x80\xA8", "\\u2028"},  // LINE SEPARATOR
    {"\xE2\x80\xA9", "\\u2029"},  // PARAGRAPH SEPARATOR
};

// The Unicode line break at the start of text; nothing when none stands
// there.
std::optional<UnicodeLineBreak> UnicodeLineBreakAt(std::string_view text) noexcept {
  for (const UnicodeLineBreak& line_break : kUnicodeLineBreaks) {
    if (text.starts_with(line_break.bytes)) return line_break;
  }
  return std::nullopt;
}

}  // namespace

void AppendWithControlBytesShown(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // Both lead bytes are at least 0xC2: any other byte is one of its own.
    if (static_cast<unsigned char>(text[i]) >= 0xC2) {
      if (const std::optional<UnicodeLineBreak> line_break = UnicodeLineBreakAt(text.substr(i))) {
        out += line_break->shown;
        i += line_break->bytes.size();
        continue;
      }
    }
    AppendShownByte(out, text[i]);
    ++i;
  }
}

}  // namespace vantle
