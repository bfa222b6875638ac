/*
 * Checks with a table that MakeFillId returns a non-empty host identifier unchanged, and otherwise
 * joins "SC", the account, the order number and the index with colons.
 */
#include "payload/fill_ids.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace vantle::testing {
namespace {

// Quotes, spaces and colons pass through unescaped, and an empty account keeps its place, as in
// SC::-1:0.
TEST(MakeFillId, HostIdentifierOrComposedIdentifier) {
  const struct {
    std::string host_identifier, account;
    int32_t order_number, index;
    std::string id;
  } cases[] = {
      {"E12345", "Sim1", 1234, 7, "E12345"},
      {" E 1\"\\ ", "Sim1", 1234, 7, " E 1\"\\ "},
      {"", "Sim1", 1234, 7, "SC:Sim1:1234:7"},
      {"", "", -1, 0, "SC::-1:0"},
      {"", "a:b \"c\"", 0, 12, "SC:a:b \"c\":0:12"},
      {"", "Sim1", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
       "SC:Sim1:-2147483648:2147483647"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MakeFillId(c.host_identifier, c.account, c.order_number, c.index), c.id);
}

}  // namespace
}  // namespace vantle::testing
