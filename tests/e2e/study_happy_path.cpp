// The study end to end on a quiet day: vantle-sim drives the real study
// library over a short session, and every request goes over HTTP to
// vantle-refapp, which journals it.
#include <gtest/gtest.h>

#include <set>

#include "refapp_harness.h"
#include "sim_harness.h"
#include "support/test_support.h"

namespace vantle::e2e {
namespace {

constexpr const char* kAccount = "Sim1";
constexpr const char* kInstrument = "NQ 06-26";

ChartFill NqFill(const std::string& id, int32_t order_number, int side, double quantity,
                 double price, int64_t at_ms) {
  return ChartFill{"NQM26", kAccount, id,    order_number,
                   side,    quantity, price, HostTimeAfterStart(at_ms)};
}

// The bodies that the app journaled, of one kind, in order.
std::vector<json> Journaled(const std::vector<json>& journal, const std::string& kind) {
  std::vector<json> entries;
  for (const json& entry : journal) {
    if (entry.is_object() && entry.value("kind", "") == kind) entries.push_back(entry);
  }
  return entries;
}

TEST(StudyHappyPath, JournalsEachNewFillOnceAndThePositionsWithTheHoldExcursion) {
  testing::TempDir folder;
  RefAppProcess app(folder.path(), {});
  ASSERT_TRUE(app.ready()) << app.StderrText();

  // Two fills from before the study starts, then a round trip of three
  // fills while the price moves. Each step takes a fixed number of calls
  // (every 100 ms of host time), so that the readings of the price fall on
  // known times; the answers come within a few calls.
  const ChartFill before1 = NqFill("E-1", 4001, 1, 1, 18240.0, -1'200'000);
  const ChartFill before2 = NqFill("E-2", 4002, 2, 1, 18245.5, -600'000);
  const ChartFill open = NqFill("F-101", 5001, 1, 2, 18250.25, 2000);
  const ChartFill add = NqFill("", 5002, 1, 2, 18256.25, 6000);
  const ChartFill close = NqFill("", 5003, 2, 4, 18270.75, 9000);
  Steps steps;
  steps.Fill(before1).Fill(before2).Price(18248.5).Call().Run(2000, 100);
  steps.Mark("open long 2").Price(18250.25).Fill(open).Position(2, 18250.25).Run(2000, 100);
  steps.Price(18262.5).Run(1000, 100);   // the high so far, read at 4000 ms
  steps.Price(18241.75).Run(1000, 100);  // the low, read at 5000 ms
  steps.Mark("add 2").Price(18256.25).Fill(add).Position(4, 18253.25).Run(2000, 100);
  steps.Price(18271.5).Run(1000, 100);  // the high, read at 8000 ms
  steps.Mark("close").Price(18270.75).Fill(close).Position(0, 0).Run(3000, 100).State();
  const SimResult run = RunSim(LiveScenario(folder.path(), kAccount, "NQM26", 5, nullptr, steps),
                               folder.path(), "happy", {}, 60s);
  ASSERT_EQ(run.exit_code, 0) << run.Summary();
  ASSERT_TRUE(run.Named("timeout").empty());

  const std::vector<std::string> messages = run.MessageLog();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0],
            "Vantle: initialized on NQM26. Existing fills=2; forwarding from index 2 "
            "(forward-existing=No). Endpoint=" +
                app.base_url());

  const std::vector<json> journal = JournalLines(folder.path());
  const std::vector<json> fills = Journaled(journal, "fill");
  const std::vector<json> positions = Journaled(journal, "position");

  // The three new fills, once each, with the exact bytes the study wrote;
  // the fills from before the start are not sent.
  const std::vector<std::string> expected_fills{ExpectedFillBody(open, 2, kInstrument),
                                                ExpectedFillBody(add, 3, kInstrument),
                                                ExpectedFillBody(close, 4, kInstrument)};
  ASSERT_EQ(fills.size(), expected_fills.size()) << json(journal).dump(1);
  for (size_t i = 0; i < fills.size(); ++i) {
    EXPECT_EQ(fills[i]["raw"], expected_fills[i]);
    EXPECT_EQ(fills[i]["sender"], "sierra/1.5.0");
  }
  EXPECT_EQ(fills[0]["body"]["timestamp"],
            UtcTimestampAfterStart(2000));  // 09:30:02 New York is 13:30:02Z
  EXPECT_EQ(run.PostedBodies("/v1/fills"), expected_fills);

  // A snapshot for each net position the chart went through, the first one
  // flat at the start; what the app got is what the study sent.
  std::vector<int> nets;
  for (const json& position : positions)
    nets.push_back(position["body"].value("net_position", -99));
  EXPECT_EQ(nets, (std::vector<int>{0, 2, 4, 0}));
  std::vector<std::string> raw_positions;
  for (const json& position : positions) raw_positions.push_back(position.value("raw", ""));
  EXPECT_EQ(raw_positions, run.PostedBodies("/v1/position"));
  ASSERT_EQ(positions.size(), 4u);
  EXPECT_EQ(positions[1]["body"]["average_price"], 18250.25);
  EXPECT_EQ(positions[2]["body"]["average_price"], 18253.25);
  for (size_t i = 0; i + 1 < positions.size(); ++i)
    EXPECT_FALSE(positions[i]["body"].contains("excursion"));

  // The flat snapshot after the hold carries the highest and lowest price
  // seen while it was held, at the times they were first seen.
  const std::string stamp = positions[3]["body"].value("timestamp", "");
  EXPECT_GE(stamp, UtcTimestampAfterStart(9000));
  EXPECT_LT(stamp, UtcTimestampAfterStart(12000));
  EXPECT_EQ(positions[3]["raw"],
            R"({"instrument":"NQ 06-26","account":"Sim1","net_position":0,"average_price":0,)"
            R"("excursion":{"high_price":18271.5,"high_ts":")" +
                UtcTimestampAfterStart(8000) + R"(","low_price":18241.75,"low_ts":")" +
                UtcTimestampAfterStart(5000) + R"("},"timestamp":")" + stamp + R"("})");

  const OrderedJson& fields = run.EndFields();
  ASSERT_TRUE(fields.is_object()) << run.Summary();
  EXPECT_EQ(fields["fill_cursor"], 5);
  EXPECT_EQ(fields["last_answered_net"], 0);
  EXPECT_EQ(fields["excursion_pending"], 0);
  EXPECT_EQ(fields["problem_shown"], 0);
}

}  // namespace
}  // namespace vantle::e2e
