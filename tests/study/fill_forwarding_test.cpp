// Examining the fill at the cursor: the account filter, the side, the
// symbol check, the quantity and the identifier.
#include "study/fill_forwarding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "study/inputs.h"
#include "support/forwarder_fixture.h"

namespace vantle::testing {
namespace {

using FillForwardingTest = ForwarderTest;

TEST(RoundFillSize, AddsOneHalfAndTruncatesWithEveryNumberDefined) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The guards apply after the addition. 2.5 becomes 3.0 and gives 3, while 0.49 becomes 0.99,
  // truncates to 0 and gives no size. 9223372036854774784 is 2^63 - 1024, the largest double below
  // 2^63; adding 0.5 rounds back to the same double, so it still fits an int64_t. One step below
  // 0.49999999999999994 the sum is 1 - 2^-53, which a double can hold, so it stays under 1.
  const std::pair<double, std::optional<int64_t>> cases[] = {
      {0.5, 1},
      {1.4999, 1},
      {2.5, 3},
      {1.0, 1},
      {0.49, std::nullopt},
      {0.0, std::nullopt},
      {-3.0, std::nullopt},
      {-0.5, std::nullopt},
      {nan, std::nullopt},
      {inf, std::nullopt},
      {-inf, std::nullopt},
      {1e19, std::nullopt},
      {9223372036854775807.0, std::nullopt},  // 2^63 as a double: one past the range
      {9.2233720368547748e18, int64_t{9223372036854774784}},
      // The guards hold for the sum: the largest double below 0.5 plus 0.5
      // is exactly 1.0.
      {0.49999999999999994, 1},
      {std::nextafter(0.49999999999999994, 0.0), std::nullopt},
  };
  for (const auto& [quantity, size] : cases) {
    EXPECT_EQ(RoundFillSize(quantity), size) << quantity;
  }
}

TEST_F(FillForwardingTest, QuantitiesThatRoundBelowOneAreSkippedWithTheirValue) {
  StartSession();
  const std::pair<double, const char*> cases[] = {
      {0.49, "Vantle: skipping fill #0 (quantity 0.4900 rounds to < 1)."},
      {-2.0, "Vantle: skipping fill #1 (quantity -2.0000 rounds to < 1)."},
      {std::nan(""), "Vantle: skipping fill #2 (quantity nan rounds to < 1)."},
      {1e19, "Vantle: skipping fill #3 (quantity 10000000000000000000.0000 rounds to < 1)."},
  };
  // Verbose logging is off, so a skip that was written to the log file alone, as the one for an
  // undefined side is, would fail the check of the message log below.
  host_.SetYesNo(kInputVerboseLogging, false);
  for (const auto& [quantity, message] : cases) {
    AddFill(1, quantity);
    host_.Call();
    EXPECT_EQ(host_.message_log.back(), message) << "shown whatever Verbose says";
  }
  // Four skips moved the cursor from 0 to 4 without a request, so a quantity that cannot be sent
  // does not hold up the fills behind it.
  EXPECT_EQ(host_.Int(kFillCursor), 4);
  EXPECT_TRUE(host_.posts.empty());

  // The boundary of the rounding seen through the whole path: this quantity plus 0.5 is exactly
  // 1.0, so the fill is posted with size 1.
  AddFill(1, 0.49999999999999994);
  host_.Call();
  ASSERT_EQ(host_.posts.size(), 1u);
  EXPECT_NE(host_.posts[0].body.find(R"("size":1,)"), std::string::npos) << host_.posts[0].body;
}

TEST_F(FillForwardingTest, UndefinedSidesAreSkippedAndTheNextFillFollows) {
  StartSession();
  AddFill(0);
  AddFill(3);
  AddFill(2);
  // One listed fill is examined per call: the first two calls skip sides 0 and 3, and the third
  // sends fill 2, whose side 2 is written as "sell".
  host_.Call(3);
  EXPECT_EQ(CountInMessageLog("Vantle: skipping fill #0 (BuySell undefined)."), 1);
  EXPECT_EQ(CountInMessageLog("Vantle: skipping fill #1 (BuySell undefined)."), 1);
  ASSERT_EQ(host_.posts.size(), 1u);
  EXPECT_NE(host_.posts[0].body.find(R"("side":"sell")"), std::string::npos);
  EXPECT_EQ(host_.Int(kInFlightFillIndex), 2);

  // Without verbose logging the skip goes to the log file only.
  host_.SetYesNo(kInputVerboseLogging, false);
  // No answer came for fill 2, so the test frees the request slot and moves the cursor past it by
  // hand; otherwise the study would go on waiting and not reach fill 3.
  host_.Int(kRequestInFlight) = 0;
  AddFill(7);
  host_.Int(kFillCursor) = 3;
  host_.Call();
  EXPECT_EQ(CountInMessageLog("Vantle: skipping fill #3 (BuySell undefined)."), 0);
  EXPECT_EQ(CountInLog("Vantle: skipping fill #3 (BuySell undefined)."), 1);
}

TEST_F(FillForwardingTest, TheAccountFilterSkipIsShownOncePerFilterText) {
  host_.SetText(kInputAccountFilter, "Sim1");
  StartSession();
  // The filter text Sim1 has to refuse Sim101, which merely begins with it, and to let sim1-A
  // through, so a plain prefix test or a case-sensitive comparison would both fail here.
  for (int i = 0; i < 10; ++i) host_.AddFill({.symbol = "NQM26", .account = "Sim101", .side = 1});
  host_.AddFill({.symbol = "NQM26", .account = "sim1-A", .side = 1, .quantity = 1, .price = 5});
  host_.Call(11);
  const auto skip = [](int n) {
    return "Vantle: account filter ('Sim1') skipped fill #" + std::to_string(n) +
           " from account 'Sim101'. If this account SHOULD be forwarded, copy that exact account "
           "string into the study's 'Forward only these accounts' input.";
  };
  // The message log gets fill 0's skip and not fill 1's, while the log file gets ten, so a trader
  // sees the hint once and the file still accounts for each skipped fill.
  EXPECT_EQ(CountInMessageLog(skip(0)), 1);
  EXPECT_EQ(CountInMessageLog(skip(1)), 0);
  int in_file = 0;
  for (int i = 0; i < 10; ++i) in_file += CountInLog(skip(i));
  EXPECT_EQ(in_file, 10);
  ASSERT_EQ(host_.posts.size(), 1u);
  EXPECT_NE(host_.posts[0].body.find(R"("account":"sim1-A")"), std::string::npos);

  // A new filter text shows the skip again.
  host_.Int(kRequestInFlight) = 0;
  host_.SetText(kInputAccountFilter, "Live");
  host_.AddFill({.symbol = "NQM26", .account = "Sim101", .side = 1});
  // Fill 10 is still at the cursor because its request was cleared without an answer; setting 11
  // points the study at the fill just added.
  host_.Int(kFillCursor) = 11;
  host_.Call();
  EXPECT_EQ(
      host_.message_log.back(),
      "Vantle: account filter ('Live') skipped fill #11 from account 'Sim101'. If this account "
      "SHOULD be forwarded, copy that exact account string into the study's 'Forward only "
      "these accounts' input.");
}

TEST_F(FillForwardingTest, ASymbolMismatchIsShownOnceAndEveryFillStillGoesOut) {
  StartSession();
  host_.auto_answer = kAccepted;
  for (int i = 0; i < 3; ++i) host_.AddFill({.symbol = "ESU25", .account = "Sim1", .side = 1});
  host_.Call(6);
  const std::string error =
      "Vantle: ERROR - fill symbol 'ES 09-25' != chart trade symbol 'NQ 06-26' after normalization. "
      "Position snapshots and MFE/MAE are keyed on the trade symbol and will NOT match this fill's "
      "trades (phantom 'live now' rows, missing excursion). Check the chart's Trade and Current "
      "Quote Symbol.";
  EXPECT_EQ(CountInMessageLog(error), 1);
  EXPECT_EQ(CountInLog(error), 1);
  ASSERT_EQ(host_.Started().size(), 3u);
  EXPECT_NE(host_.posts[2].body.find(R"("instrument":"ES 09-25")"), std::string::npos);
  EXPECT_EQ(host_.Int(kSymbolMismatchReported), 1);
}

TEST_F(FillForwardingTest, WithoutNormalisationTheRawSymbolsAreSentAndCompared) {
  host_.SetYesNo(kInputNormalizeSymbol, false);
  StartSession();
  host_.AddFill({.symbol = "NQM26", .account = "Sim1", .side = 1});
  host_.Call();
  ASSERT_EQ(host_.posts.size(), 1u);
  EXPECT_NE(host_.posts[0].body.find(R"("instrument":"NQM26")"), std::string::npos);
  // NQM26 is compared with the chart's own NQM26; had one side been normalised to 'NQ 06-26', the
  // two would differ and the flag would be 1.
  EXPECT_EQ(host_.Int(kSymbolMismatchReported), 0);
}

TEST_F(FillForwardingTest, TheHostIdentifierIsTheFillIdWhenItHasOne) {
  StartSession();
  host_.auto_answer = kAccepted;
  host_.AddFill(
      {.symbol = "NQM26", .account = "Sim1", .id = "E12345", .order_number = 1234, .side = 1});
  // Without an identifier from the host the fill_id is built from SC, account, order number and
  // fill index, joined by colons. An empty account, order number -1 and index 1 give SC::-1:1.
  host_.AddFill({.symbol = "NQM26", .account = "", .id = "", .order_number = -1, .side = 1});
  host_.Call(3);
  ASSERT_EQ(host_.Started().size(), 2u);
  EXPECT_NE(host_.posts[0].body.find(R"({"fill_id":"E12345",)"), std::string::npos);
  EXPECT_NE(host_.posts[1].body.find(R"({"fill_id":"SC::-1:1",)"), std::string::npos);
}

TEST_F(FillForwardingTest, ANonFinitePriceStillMakesAValidBodyThatTheAppCanReject) {
  StartSession();
  AddFill(1, 1, std::numeric_limits<double>::infinity());
  host_.Call();
  ASSERT_EQ(host_.posts.size(), 1u);
  // JSON has no number for infinity, so the price is written as null and the body still parses.
  EXPECT_NE(host_.posts[0].body.find(R"("price":null,)"), std::string::npos);
  EXPECT_NE(host_.message_log.back().find(" @ inf  "), std::string::npos);
  host_.Answer(R"({"status":"invalid_fill","detail":"price"})");
  host_.Call();
  EXPECT_EQ(host_.Int(kFillCursor), 1) << "the fill is skipped, not retried for ever";
}

TEST_F(FillForwardingTest, FillsWaitForTheAnswerOfTheFillBefore) {
  StartSession();
  for (int i = 0; i < 2; ++i) AddFill();
  host_.Call();
  EXPECT_EQ(host_.Int(kInFlightFillIndex), 0);
  host_.Call(3);  // no answer yet: nothing else is examined
  EXPECT_EQ(host_.posts.size(), 1u);
  host_.Answer(kAccepted);
  host_.Call();
  EXPECT_EQ(host_.posts.size(), 1u) << "the answer is handled on a call of its own";
  host_.Call();
  ASSERT_EQ(host_.posts.size(), 2u);
  EXPECT_EQ(host_.Int(kInFlightFillIndex), 1);
}

}  // namespace
}  // namespace vantle::testing
