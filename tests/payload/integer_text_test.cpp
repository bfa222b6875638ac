/*
 * Compares IntegerText with exact decimal texts, including both int64_t limits: the minimum's
 * magnitude, 9223372036854775808, does not fit in int64_t, so an implementation that simply
 * negates its input would overflow there.
 */
#include "payload/integer_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace vantle::testing {
namespace {

TEST(IntegerText, KnownValues) {
  const struct {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-5, "-5"},
      {7, "7"},
      {1234, "1234"},
      {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<int32_t>::min(), "-2147483648"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IntegerText(c.value), c.text);
  }
}

}  // namespace
}  // namespace vantle::testing
