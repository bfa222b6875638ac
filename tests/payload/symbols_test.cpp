#include "payload/symbols.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace vantle::testing {
namespace {

TEST(NormalizeFuturesSymbol, KnownSymbols) {
  const struct {
    std::string symbol, result;
  } cases[] = {
      {"NQM26", "NQ 06-26"},
      {"nqm26", "nq 06-26"},
      {"ESZ5", "ES 12-5"},
      {"CLF2027", "CL 01-2027"},
      {"NQM026", "NQ 06-026"},
      {"6EH26", "6E 03-26"},
      {" NQM26\r\n", "NQ 06-26"},
      {"\tGCQ26\t", "GC 08-26"},
      {"F.US.EPH26", "EP 03-26"},
      {"NQM26.CME", "NQ 06-26"},
      {"ESU25.CME.X1", "ES 09-25"},
      {"CL.F27.NQM26", "NQ 06-26"},
      {".NQM26", "NQ 06-26"},
      {"NQM26.", "NQ 06-26"},
      {"NQ M26", "NQ  06-26"},
      {"NQ26", "N 08-26"},
      {"ZBu25", "ZB 09-25"},
      {"ABFGHJKMNQUVXZ1", "ABFGHJKMNQUVX 12-1"},
      {"NQ 06-26", "NQ 06-26"},
      {"NQM26-CME", "NQM26-CME"},
      {"NQA26", "NQA26"},
      {"M26", "M26"},
      {"2026", "2026"},
      {"ZN.H26", "ZN.H26"},
      {"ES.Z25.X", "ES.Z25.X"},
      {"AAPL", "AAPL"},
      {"BTCUSD", "BTCUSD"},
      {" AAPL ", " AAPL "},
      {"", ""},
      {"   ", "   "},
      {"\r\n\t ", "\r\n\t "},
      {".", "."},
      {"..", ".."},
      {"\vNQM26", "\vNQ 06-26"},  // only space, tab, CR and LF are blanks: \v stays in the root
      {std::string("NQM26\0", 6), std::string("NQM26\0", 6)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NormalizeFuturesSymbol(c.symbol), c.result) << "symbol [" << c.symbol << "]";
}

TEST(ContractCodeText, KnownSegments) {
  const struct {
    std::string segment, text;
  } cases[] = {
      {"NQM26", "NQ 06-26"},
      {"esz5", "es 12-5"},
      {"\xc3\xa9V1", "\xc3\xa9 10-1"},
      {"M26", ""},
      {"NQA26", ""},
      {"NQM", ""},
      {"26", ""},
      {"", ""},
      {"X1", ""},
      {"NQm0", "NQ 06-0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ContractCodeText(c.segment), c.text) << "segment [" << c.segment << "]";
}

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
