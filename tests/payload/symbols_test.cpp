/*
 * Feeds NormalizeFuturesSymbol a table of symbols and compares each result exactly. A recognised
 * contract becomes root, month number and year, without the blanks or dotted parts around it; a
 * text with no contract in it comes back unchanged, outer blanks included.
 */
#include "payload/symbols.h"

#include <gtest/gtest.h>

#include <string>

namespace vantle::testing {
namespace {

// In NQ26 the Q itself is the month letter, the eighth of FGHJKMNQUVXZ, which leaves N as the
// root: N 08-26.
TEST(NormalizeFuturesSymbol, KnownSymbols) {
  const struct {
    // These are std::string, not const char*, so that the row with an embedded NUL keeps its sixth
    // character.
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
      {"esz5", "es 12-5"},
      {"\xc3\xa9V1", "\xc3\xa9 10-1"},
      {"NQM", "NQM"},
      {"26", "26"},
      {"X1", "X1"},
      {"NQm0", "NQ 06-0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NormalizeFuturesSymbol(c.symbol), c.result) << "symbol [" << c.symbol << "]";
}

}  // namespace
}  // namespace vantle::testing
