// The hold-excursion tracker and the position snapshots, through the whole
// study call.
#include "exchange/position_snapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "study/forwarder_state.h"
#include "study/inputs.h"
#include "support/forwarder_fixture.h"

namespace vantle::testing {
namespace {

TEST(RoundNetPosition, RoundsHalvesAwayFromZeroAndClampsTheRest) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, int32_t> cases[] = {
      {2.5, 3},
      {-2.5, -3},
      {2.4, 2},
      {-0.4, 0},
      {0.0, 0},
      {1.0, 1},
      {std::nan(""), 0},
      {inf, 2147483647},
      {-inf, -2147483647 - 1},
      {3e9, 2147483647},
      {-3e9, -2147483647 - 1},
      {2147483646.6, 2147483647},
  };
  for (const auto& [quantity, net] : cases) EXPECT_EQ(RoundNetPosition(quantity), net) << quantity;
}

TEST(HostDateTimeFromDayCount, GivesBackTheMicrosecondThatWasStored) {
  // Host times of this century and the next read back to the microsecond,
  // so their milliseconds never change on the way through a day count.
  const int64_t times[] = {0,
                           1,
                           999,
                           3982746605123456,
                           3982746605999999,
                           3982746605999500,
                           HostTime(2070, 12, 31, 23, 59, 59, 999) + 999,
                           -129600000000};
  for (int64_t time : times) {
    EXPECT_EQ(HostDateTimeFromDayCount(DayCount(time)), time) << time;
  }
  for (int64_t time = 3982746605000000; time < 3982746605000000 + 2'000'000; time += 997) {
    ASSERT_EQ(HostDateTimeFromDayCount(DayCount(time)), time) << time;
  }
  EXPECT_EQ(HostDateTimeFromDayCount(0.0), 0);
  EXPECT_EQ(HostDateTimeFromDayCount(std::nan("")), 0);
  EXPECT_EQ(HostDateTimeFromDayCount(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(HostDateTimeFromDayCount(-1e300), std::numeric_limits<int64_t>::min());
}

class PositionTest : public ForwarderTest {
 protected:
  // A session with one answered fill, so that snapshots can go out.
  void StartWithOneFill() {
    StartSession();
    AddFill();
    host_.auto_answer = kAccepted;
    host_.Call(2);
    ASSERT_EQ(host_.Int(kFillCursor), 1);
  }
  std::vector<std::string> PositionBodies() const {
    std::vector<std::string> bodies;
    for (const Post& post : host_.Started()) {
      if (post.url.ends_with("/v1/position")) bodies.push_back(post.body);
    }
    return bodies;
  }
  // One call at a price, one second after the last.
  void Tick(float price) {
    host_.AdvanceMs(1000);
    host_.last_trade_price = price;
    host_.Call();
  }
};

TEST_F(PositionTest, APartialHoldFoldsTheAveragePriceIntoItsFirstReading) {
  host_.position = {2.0, 100.0};
  host_.last_trade_price = 101.5f;
  StartSession();  // the first reading happens before initialisation
  EXPECT_EQ(host_.Double(kHoldHighPrice), 101.5);
  EXPECT_EQ(host_.Double(kHoldLowPrice), 100.0);
  EXPECT_EQ(host_.Double(kHoldHighTime), host_.Double(kHoldLowTime));
  EXPECT_EQ(host_.Int(kHoldPartial), 1);

  AddFill();
  host_.auto_answer = kAccepted;
  host_.Call(4);  // fill, its answer, the long snapshot, its answer
  ASSERT_EQ(PositionBodies().size(), 1u);
  EXPECT_EQ(PositionBodies()[0],
            R"({"instrument":"NQ 06-26","account":"Sim1","net_position":2,"average_price":100,)"
            R"("timestamp":"2026-03-15T14:30:00.000Z"})");

  host_.position = {0.0, 100.0};
  host_.AdvanceMs(60000);
  host_.Call(2);
  ASSERT_EQ(PositionBodies().size(), 2u);
  EXPECT_EQ(
      PositionBodies()[1],
      R"({"instrument":"NQ 06-26","account":"Sim1","net_position":0,"average_price":0,)"
      R"("excursion":{"high_price":101.5,"high_ts":"2026-03-15T14:30:00.000Z","low_price":100,)"
      R"("low_ts":"2026-03-15T14:30:00.000Z","partial":true},"timestamp":"2026-03-15T14:31:00.000Z"})");
  EXPECT_EQ(
      CountInMessageLog(
          "Vantle: emitting position snapshot (net=0, avg=0, ts=2026-03-15T14:31:00.000Z) with "
          "PARTIAL hold excursion [high=101.5 @ 2026-03-15T14:30:00.000Z, low=100 @ "
          "2026-03-15T14:30:00.000Z]."),
      1);
  EXPECT_EQ(host_.Int(kExcursionPending), 0) << "cleared by the answer";
  EXPECT_EQ(CountInMessageLog("Vantle: position snapshot accepted (net=0)."), 1);
}

TEST_F(PositionTest, ACompleteHoldKeepsTheFirstTimeOfAnEqualHighOrLow) {
  StartWithOneFill();
  host_.Call(2);  // the flat snapshot and its answer
  ASSERT_EQ(PositionBodies().size(), 1u);
  host_.auto_answer.reset();
  host_.refuse_starts = true;  // nothing can be sent while the hold is watched

  host_.position = {1.0, 100.0};
  const float prices[] = {100, 102, 99, 99, 101};
  for (float price : prices) Tick(price);
  const double second_reading = DayCount(host_.now - 3'000'000);
  const double third_reading = DayCount(host_.now - 2'000'000);
  EXPECT_EQ(host_.Double(kHoldHighPrice), 102.0);
  EXPECT_EQ(host_.Double(kHoldHighTime), second_reading);
  EXPECT_EQ(host_.Double(kHoldLowPrice), 99.0);
  EXPECT_EQ(host_.Double(kHoldLowTime), third_reading);

  host_.position = {0.0, 0.0};
  host_.refuse_starts = false;
  host_.auto_answer = kAccepted;
  host_.AdvanceMs(3001);
  host_.Call();
  ASSERT_EQ(PositionBodies().size(), 1u) << "flat was already answered: nothing to send";
  EXPECT_EQ(host_.Int(kExcursionPending), 1) << "waits for the next flat snapshot";
  EXPECT_EQ(host_.Int(kExcursionPartial), 0);
}

// The high and low that go out are the shortest decimals of the host's
// floats, whichever float of a hold they came from, also a step of one
// float from the stored bound.
TEST_F(PositionTest, AHoldSendsTheShortestDecimalsOfItsFloats) {
  const struct {
    std::vector<float> prices;
    const char* high;
    const char* low;
  } holds[] = {
      {{1.08875f, 1.08876f, 1.08874f, 1.08875f}, "1.08876", "1.08874"},
      {{0.3f, 0.1f, 0.7f, 0.3f}, "0.7", "0.1"},
      {{21543.25f, 21543.5f, 21543.0f, 21543.5f}, "21543.5", "21543"},
      {{16777217.0f, 16777218.0f, 16777216.0f}, "16777218", "16777216"},
      {{1e-05f, 3.4028235e38f}, "3.4028235e+38", "1e-05"},
      {{100.25f, std::nextafter(100.25f, 200.0f), std::nextafter(100.25f, 0.0f), 100.25f},
       "100.25001",
       "100.24999"},
  };
  StartWithOneFill();
  host_.Call(2);  // the flat snapshot and its answer
  for (const auto& hold : holds) {
    SCOPED_TRACE(hold.high);
    host_.position = {1.0, 100.0};
    for (const float price : hold.prices) Tick(price);
    host_.position = {0.0, 0.0};
    host_.Call(3);  // the long snapshot's answer, the flat snapshot, its answer
    const std::string body = PositionBodies().back();
    EXPECT_NE(body.find(std::string(R"("high_price":)") + hold.high + ","), std::string::npos)
        << body;
    EXPECT_NE(body.find(std::string(R"("low_price":)") + hold.low + ","), std::string::npos)
        << body;
    EXPECT_EQ(host_.Int(kExcursionPending), 0);
  }
}

// A hold seen first while open takes the average price as a bound where it
// lies beyond the price's decimal; a later float takes its place only when
// that float's decimal lies beyond it, also where the average price and
// the decimal lie within one step of a float.
TEST_F(PositionTest, APartialHoldComparesTheAveragePriceWithTheDecimalsOfTheFloats) {
  const float kPrice = 1.08875f;  // its decimal is 1.08875, widened it is 1.0887500047683716
  const float kNextUp = std::nextafter(kPrice, 2.0f);
  const float kNextDown = std::nextafter(kPrice, 0.0f);
  const struct {
    double average;
    std::vector<float> prices;
    double high;
    double low;
  } holds[] = {
      // The float widened, above its decimal: the high until the next float.
      {static_cast<double>(kPrice), {kPrice, kPrice}, static_cast<double>(kPrice), 1.08875},
      {static_cast<double>(kPrice), {kPrice, kNextUp}, 1.0887501, 1.08875},
      // A double between the decimal and the float widened: above the decimal.
      {std::nextafter(1.08875, 2.0), {kPrice, kPrice}, std::nextafter(1.08875, 2.0), 1.08875},
      // A double just below the decimal: the low until the float below.
      {std::nextafter(1.08875, 0.0), {kPrice, kPrice}, 1.08875, std::nextafter(1.08875, 0.0)},
      {std::nextafter(1.08875, 0.0), {kPrice, kNextDown}, 1.08875, 1.0887499},
      // The decimal itself: the price's float is the bound on both sides.
      {1.08875, {kPrice, kNextUp, kNextDown}, 1.0887501, 1.0887499},
  };
  for (const auto& hold : holds) {
    SCOPED_TRACE(::testing::Message() << hold.average << " then " << hold.prices.size());
    StudyHost host(os_);
    host.trade_account = "Sim1";
    host.chart_symbol = "NQM26";
    host.position = {1.0, hold.average};
    for (const float price : hold.prices) {
      host.last_trade_price = price;
      host.Call();
    }
    EXPECT_EQ(host.Int(kHoldPartial), 1);
    EXPECT_EQ(host.Double(kHoldHighPrice), hold.high);
    EXPECT_EQ(host.Double(kHoldLowPrice), hold.low);
  }
}

TEST_F(PositionTest, AReversalIsOneHoldAndAnAveragePriceChangeSendsNothing) {
  StartWithOneFill();
  host_.Call(2);
  host_.position = {1.0, 100.0};
  Tick(100);
  host_.Call();                   // answer of the long snapshot
  host_.position = {1.0, 100.5};  // added at another price: same net
  Tick(100.5f);
  host_.Call();
  host_.position = {-1.0, 99.0};
  Tick(98);
  host_.Call();
  EXPECT_EQ(host_.Int(kHoldTracked), 1);
  EXPECT_EQ(host_.Int(kExcursionPending), 0) << "no flat reading, no excursion";
  EXPECT_EQ(host_.Double(kHoldLowPrice), 98.0);
  const std::vector<std::string> bodies = PositionBodies();
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_NE(bodies[1].find(R"("net_position":1,"average_price":100,)"), std::string::npos);
  EXPECT_NE(bodies[2].find(R"("net_position":-1,"average_price":99,)"), std::string::npos);
}

TEST_F(PositionTest, AnExcursionMarkedWhileAFlatSnapshotIsInFlightIsDropped) {
  StartWithOneFill();
  host_.auto_answer.reset();
  host_.Call();  // the flat snapshot goes out, without an excursion
  ASSERT_EQ(PositionBodies().size(), 1u);
  EXPECT_EQ(PositionBodies()[0].find("excursion"), std::string::npos);

  host_.position = {1.0, 100.0};  // a hold opens and closes while it is in flight
  Tick(100);
  Tick(101);
  host_.position = {0.0, 0.0};
  Tick(101);
  EXPECT_EQ(host_.Int(kExcursionPending), 1);

  host_.Answer(kAccepted);
  host_.Call();
  EXPECT_EQ(host_.Int(kExcursionPending), 0) << "the flat answer ends it";
  host_.Call(3);
  EXPECT_EQ(PositionBodies().size(), 1u) << "the excursion is never sent";
}

TEST_F(PositionTest, NoSnapshotWhileTheHostListsNoFillsButTheTrackerReads) {
  StartSession();
  host_.position = {3.0, 50.0};
  host_.last_trade_price = 0.0f;
  host_.bar_prices = {40.0f, 55.0f};  // the last bar stands in for the price
  host_.Call(3);
  EXPECT_TRUE(host_.posts.empty());
  EXPECT_EQ(host_.Int(kPositionSeen), 1);
  EXPECT_EQ(host_.Double(kHoldHighPrice), 55.0);
  EXPECT_EQ(host_.Double(kHoldLowPrice), 55.0);
  EXPECT_EQ(host_.Int(kHoldPartial), 0) << "seen flat first: a complete hold";
}

TEST_F(PositionTest, AReadingWithoutAUsablePriceIsIgnored) {
  host_.position = {1.0, std::numeric_limits<double>::quiet_NaN()};
  const float unusable[] = {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
  for (float price : unusable) {
    host_.last_trade_price = price;
    host_.bar_prices = {price};
    host_.Call();
    EXPECT_EQ(host_.Int(kPositionSeen), 0) << price;
  }
  host_.last_trade_price = 10.0f;
  host_.Call();
  EXPECT_EQ(host_.Int(kHoldPartial), 1);
  EXPECT_EQ(host_.Double(kHoldHighPrice), 10.0) << "a NaN average price is not folded in";
  EXPECT_EQ(host_.Double(kHoldLowPrice), 10.0);
}

// A NaN quantity says nothing about the position: no tracker update and no
// snapshot decision, so one such reading in a hold neither sends a flat
// snapshot nor ends the hold.
TEST_F(PositionTest, AReadingWithANaNQuantityIsIgnored) {
  StartWithOneFill();
  host_.Call(2);  // the flat snapshot and its answer
  host_.position = {2.0, 100.0};
  Tick(100);
  host_.Call(2);  // the long snapshot and its answer
  ASSERT_EQ(PositionBodies().size(), 2u);
  const std::size_t messages = host_.message_log.size();

  host_.position = {std::numeric_limits<double>::quiet_NaN(), 100.0};
  Tick(90);
  host_.Call(3);
  EXPECT_EQ(PositionBodies().size(), 2u) << "no flat snapshot";
  EXPECT_EQ(host_.message_log.size(), messages);
  EXPECT_EQ(host_.Int(kPreviousNet), 2);
  EXPECT_EQ(host_.Int(kHoldTracked), 1);
  EXPECT_EQ(host_.Int(kExcursionPending), 0);
  EXPECT_EQ(host_.Double(kHoldLowPrice), 100.0) << "the NaN reading's price is not taken";

  host_.position = {2.0, 100.0};
  Tick(101);
  host_.Call(3);
  EXPECT_EQ(PositionBodies().size(), 2u) << "no reopened hold either";
  EXPECT_EQ(host_.Int(kHoldPartial), 0);
  EXPECT_EQ(host_.Double(kHoldHighPrice), 101.0);

  // Infinities still clamp: a reading, and a snapshot of the range's end.
  host_.position = {std::numeric_limits<double>::infinity(), 100.0};
  Tick(101);
  host_.Call(2);
  ASSERT_EQ(PositionBodies().size(), 3u);
  EXPECT_NE(PositionBodies().back().find(R"("net_position":2147483647)"), std::string::npos);
}

TEST_F(PositionTest, ARetriedSnapshotCarriesTheLaterTimeAndNonFiniteAveragesAreNull) {
  StartWithOneFill();
  host_.auto_answer.reset();
  host_.position = {2.0, std::numeric_limits<double>::infinity()};
  host_.last_trade_price = 10.0f;
  host_.Call();
  host_.Answer("<html>503</html>");
  host_.Call();
  EXPECT_EQ(LogMessages().back(),
            "Vantle: transient error on position POST; will retry. Response: <html>503</html>");
  host_.AdvanceMs(3001);
  host_.Call();
  const std::vector<std::string> bodies = PositionBodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_NE(bodies[0].find(R"("average_price":null,"timestamp":"2026-03-15T14:30:00.000Z")"),
            std::string::npos);
  EXPECT_NE(bodies[1].find(R"("timestamp":"2026-03-15T14:30:03.001Z")"), std::string::npos);
}

TEST_F(PositionTest, AnInvalidSnapshotCountsAsAnsweredAndFilteredAccountsSendNone) {
  StartWithOneFill();
  host_.auto_answer = R"({"status":"invalid_position","detail":"x"})";
  host_.Call(2);
  EXPECT_EQ(
      LogMessages().back(),
      R"(Vantle: position snapshot rejected as invalid (net=0); skipping. Response: {"status":"invalid_position","detail":"x"})");
  host_.Call(3);
  EXPECT_EQ(PositionBodies().size(), 1u);

  host_.SetText(kInputAccountFilter, "Live");
  host_.position = {1.0, 5.0};
  host_.last_trade_price = 5.0f;
  host_.Call(3);
  EXPECT_EQ(PositionBodies().size(), 1u);
  EXPECT_EQ(host_.Int(kPreviousNet), 0) << "the tracker does not read a filtered account";
}

TEST_F(PositionTest, ABindingChangeReturnsTheTrackerToItsFirstReading) {
  StartWithOneFill();
  host_.Call(2);
  host_.position = {1.0, 100.0};
  Tick(100);
  Tick(104);
  host_.trade_account = "Sim2";
  Tick(103);
  // The change is seen after this call's reading; the next reading starts over.
  Tick(101);
  EXPECT_EQ(host_.Int(kHoldPartial), 1);
  EXPECT_EQ(host_.Double(kHoldHighPrice), 101.0);
  EXPECT_EQ(host_.Double(kHoldLowPrice), 100.0);
}

}  // namespace
}  // namespace vantle::testing
