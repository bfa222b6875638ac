/*
 * Converts JSON bodies between raw bytes and the UTF-8 that the parser requires. ParseBytes widens
 * the body before parsing and StringBytes narrows a parsed string again, so the two must be used
 * as a pair; ParseUtf8 hands the body over unchanged. The remaining checks scan the text directly,
 * without the parser.
 */
#include "json_bytes.h"

#include <cstdint>

#include "payload/utf8.h"

namespace vantle::fuzz {

bool IsValidUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = Utf8SequenceLength(text);
    // Zero marks a malformed sequence; going on would remove nothing and loop forever.
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

namespace {

std::string Utf8FromBytes(std::string_view bytes) {
  std::string utf8;
  utf8.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8.push_back(c);
    } else {
      // The top two bits go into the lead byte, the low six into the next: 0xE9 becomes 0xC3 0xA9.
      utf8.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return utf8;
}

std::optional<Json> Parse(std::string_view text) {
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Json> ParseBytes(std::string_view body) { return Parse(Utf8FromBytes(body)); }

std::optional<Json> ParseUtf8(std::string_view body) { return Parse(body); }

std::optional<std::string> StringBytes(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& utf8 = value.get_ref<const std::string&>();
  std::string bytes;
  bytes.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80) {
      // Leads 0xC2 and 0xC3 cover U+0080 to U+00FF, so 0xC3 0xA9 gives 0xE9 again; a higher lead
      // has no single-byte form.
      bytes.push_back(utf8[i]);
    } else if ((byte == 0xC2 || byte == 0xC3) && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[++i]);
      bytes.push_back(static_cast<char>(((byte & 0x03) << 6) | (next & 0x3F)));
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

bool HasWhitespaceOutsideStrings(std::string_view body) {
  bool in_string = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const auto byte = static_cast<unsigned char>(body[i]);
    if (in_string) {
      // Skips the escaped byte, so that \" does not end the string.
      if (byte == '\\') {
        ++i;
      } else if (byte == '"') {
        in_string = false;
      }
    } else if (byte == '"') {
      in_string = true;
    } else if (byte <= 0x20) {
      return true;
    }
  }
  return false;
}

}  // namespace vantle::fuzz
