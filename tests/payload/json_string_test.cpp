/*
 * Checks AppendJsonEscaped in two ways: a table of literal texts, then a sweep over the 256 byte
 * values whose expected output comes from EscapeOf, a second, independent statement of the escape
 * rules.
 */
#include "payload/json_string.h"

#include <gtest/gtest.h>

#include <string>

namespace vantle::testing {
namespace {

TEST(AppendJsonEscaped, KnownTexts) {
  const struct {
    // The input is a std::string so that a zero byte can sit inside it; the "a\0b" row passes its
    // length, 3, because a plain literal would end at the zero.
    std::string text, escaped;
  } cases[] = {
      {"", ""},
      {"NQ 06-26", "NQ 06-26"},
      {"\"\\\t", R"(\"\\\t)"},
      {"\x01\x0b\x1f", R"(\u0001\u000b\u001f)"},
      {"\x7f/\xc3\xa9", "\x7f/\xc3\xa9"},
      {std::string("a\0b", 3), R"(a\u0000b)"},
      {"\b\f\n\r", R"(\b\f\n\r)"},
      {"line one\nline \"two\"", R"(line one\nline \"two\")"},
  };
  for (const auto& c : cases) {
    // Starting from "x" shows that the text is appended and what was there is kept.
    std::string out = "x";
    AppendJsonEscaped(out, c.text);
    EXPECT_EQ(out, "x" + c.escaped);
  }
}

// The escape of one byte, straight from the escape table.
std::string EscapeOf(unsigned char byte) {
  switch (byte) {
    case 0x08: return "\\b";
    case 0x09: return "\\t";
    case 0x0A: return "\\n";
    case 0x0C: return "\\f";
    case 0x0D: return "\\r";
    case 0x22: return "\\\"";
    case 0x5C: return "\\\\";
    default: break;
  }
  // With byte unsigned, 0x80 to 0xFF pass through here unchanged, as does 0x7F.
  if (byte >= 0x20) return std::string(1, static_cast<char>(byte));
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(byte));
  return buffer;
}

// Every byte, alone and all of them in one text.
TEST(AppendJsonEscaped, EveryByte) {
  std::string every_byte, expected;
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    std::string out;
    AppendJsonEscaped(out, one);
    EXPECT_EQ(out, EscapeOf(static_cast<unsigned char>(byte))) << "byte " << byte;
    every_byte += one;
    expected += EscapeOf(static_cast<unsigned char>(byte));
  }
  std::string out;
  AppendJsonEscaped(out, every_byte);
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace vantle::testing
