// The control bytes: found wherever they stand, and written out as visible
// text, with the three Unicode line breaks in a log line; every other byte,
// 0x80 to 0xFF included, is left as it is.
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
      // U+0085, U+2028 and U+2029 end a line for Unicode-aware readers.
      {"Sim1\xC2\x85Vantle: fill #7 accepted by Vantle.",
       "Sim1\\u0085Vantle: fill #7 accepted by Vantle."},
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9"
       "c",
       "a\\u2028b\\u2029c"},
      // Their neighbours, their bytes alone and cut forms stay as they are.
      {"\xC2\x84\xC2\x86\xE2\x80\xA7\xE2\x80\xAA\xC3\xA9",
       "\xC2\x84\xC2\x86\xE2\x80\xA7\xE2\x80\xAA\xC3\xA9"},
      {"\x85 \xA8 \xE2\x80 \xC2", "\x85 \xA8 \xE2\x80 \xC2"},
      {"\xE2\x80\xE2\x80\xA8\xC2\xC2\x85", "\xE2\x80\\u2028\xC2\\u0085"},
  };
  for (const auto& c : cases) {
    std::string out = "> ";
    AppendWithControlBytesShown(out, c.text);
    EXPECT_EQ(out, std::string("> ") + c.shown) << c.text;
  }
}

}  // namespace
}  // namespace vantle::testing
