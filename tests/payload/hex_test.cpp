/*
 * Checks that hex digits are appended at a fixed width, and that reading them back gives a value
 * only when each requested digit is present and allowed.
 */
#include "payload/hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace vantle::testing {
namespace {

// The width wins over the value: 0x1ab in two digits keeps the low ones, "ab", while 0x1f in four
// gains leading zeros.
TEST(AppendHex, WritesLowercaseDigitsWithTheirZeros) {
  const struct {
    uint64_t value;
    int digits;
    const char* text;
  } cases[] = {
      {0x1f, 2, "1f"},
      {0x1f, 4, "001f"},
      {0x0, 2, "00"},
      {0xab, 2, "ab"},
      {0x1ab, 2, "ab"},
      {0x7ef3dd06ff0b6a8dull, 16, "7ef3dd06ff0b6a8d"},
      {~0ull, 16, "ffffffffffffffff"},
  };
  for (const auto& c : cases) {
    // The x already in the string shows that the digits are appended and not written over it.
    std::string out = "x";
    AppendHex(out, c.value, c.digits);
    EXPECT_EQ(out, std::string("x") + c.text) << c.value;
  }
}

// A count of 0 reads nothing and gives 0, not nullopt, even at the end of the text.
TEST(HexValueAt, ReadsTheDigitsOrRefuses) {
  const struct {
    const char* text;
    std::size_t at;
    std::size_t count;
    HexLetters letters;
    std::optional<uint64_t> value;
  } cases[] = {
      {"%1f", 1, 2, HexLetters::kEitherCase, 0x1f},
      {"%1F", 1, 2, HexLetters::kEitherCase, 0x1f},
      {"%1F", 1, 2, HexLetters::kLowercase, std::nullopt},
      {"\\u00ff", 2, 4, HexLetters::kLowercase, 0xff},
      {"\\uD83D", 2, 4, HexLetters::kEitherCase, 0xd83d},
      {"%1", 1, 2, HexLetters::kEitherCase, std::nullopt},  // ends before the second digit
      {"%1g", 1, 2, HexLetters::kEitherCase, std::nullopt},
      {"%", 5, 2, HexLetters::kEitherCase, std::nullopt},  // starts past the end
      {"%", 1, 0, HexLetters::kEitherCase, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HexValueAt(c.text, c.at, c.count, c.letters), c.value) << c.text << " at " << c.at;
  }
}

}  // namespace
}  // namespace vantle::testing
