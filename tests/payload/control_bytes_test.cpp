// The control bytes: found wherever they stand, and written out as visible
// text; every other byte, 0x80 to 0xFF included, is left as it is.
#include "payload/control_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vantle::testing {
namespace {

// Only the bytes below 0x20 and 0x7F count, wherever they stand; the bytes
// from 0x80 on (UTF-8 in a path or a token) do not.
TEST(HasControlBytes, TheControlBytesAnywhereAndNothingElse) {
  const struct {
    std::string_view text;
    bool control;
  } cases[] = {
      {"", false},
      {"http://127.0.0.1:8765", false},
      {" ~\x80\xC3\xA9\xFF", false},
      {std::string_view("\0", 1), true},
      {"\x1F", true},
      {"\x7F", true},
      {"tok-SECRET-4f9a\r", true},
      {"\ttok-SECRET-4f9a", true},
      {"a long token of forty bytes with \n inside", true},
  };
  for (const auto& c : cases) EXPECT_EQ(HasControlBytes(c.text), c.control) << c.text;
}

TEST(ControlBytes, AreWrittenOutAndNothingElseChanges) {
  const struct {
    std::string_view text;
    const char* shown;
  } cases[] = {
      {"", ""},
      {"Vantle: plain % \\n \xE2\x80\x94", "Vantle: plain % \\n \xE2\x80\x94"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {std::string_view("\0\x01\x1f\x7f\x80", 5), "\\x00\\x01\\x1f\\x7f\x80"},
  };
  for (const auto& c : cases) {
    std::string out = "> ";
    AppendWithControlBytesShown(out, c.text);
    EXPECT_EQ(out, std::string("> ") + c.shown) << c.text;
  }
}

}  // namespace
}  // namespace vantle::testing
