#include "payload/json_string.h"

#include <cstdint>
#include <optional>

#include "payload/hex.h"

namespace vantle {

void AppendJsonEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20) {
          out += "\\u";
          AppendHex(out, byte, 4);
        } else {
          out += c;
        }
    }
  }
}

namespace {

// The byte that \<escape> stands for, or nothing when it is refused; a
// \u escape is read by DecodeJsonString.
std::optional<char> EscapedByte(char escape, JsonEscapes escapes) noexcept {
  switch (escape) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case '"':
    case '\\': return escape;
    case 'b':
      if (escapes == JsonEscapes::kStrict) return '\b';
      break;
    case 'f':
      if (escapes == JsonEscapes::kStrict) return '\f';
      break;
    default: break;
  }
  if (escapes == JsonEscapes::kLenient) return escape;
  return std::nullopt;
}

}  // namespace

std::optional<DecodedJsonString> DecodeJsonString(std::string_view text, JsonEscapes escapes) {
  DecodedJsonString decoded;
  std::string& value = decoded.value;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char byte = text[i];
    if (byte == '"') {
      decoded.closing_quote = i;
      return decoded;
    }
    if (byte != '\\') {
      value.push_back(byte);
      continue;
    }
    if (++i == text.size()) break;
    if (text[i] == 'u' && escapes == JsonEscapes::kStrict) {
      // Four lowercase digits up to 0xFF, as AppendJsonEscaped writes them.
      const std::optional<uint64_t> code = HexValueAt(text, i + 1, 4, HexLetters::kLowercase);
      if (!code || *code > 0xFF) break;
      value.push_back(static_cast<char>(*code));
      i += 4;
      continue;
    }
    const std::optional<char> escaped = EscapedByte(text[i], escapes);
    if (!escaped) break;
    value.push_back(*escaped);
  }
  return std::nullopt;
}

}  // namespace vantle
