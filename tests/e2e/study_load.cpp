// Several study instances at once, one chart each in its own vantle-sim
// process, against one app and one diagnostic log file.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "refapp_harness.h"
#include "sim_harness.h"
#include "support/test_support.h"

namespace vantle::e2e {
namespace {

struct Chart {
  std::string account;
  std::string symbol;
  std::string instrument;  // the symbol as the study sends it
  double base_price = 0;
};

const std::vector<Chart> kCharts{
    {"Sim1", "NQM26", "NQ 06-26", 18250.0},
    {"Sim2", "ESU26", "ES 09-26", 5010.0},
    {"Acct-3", "CLZ26", "CL 12-26", 71.5},
    {"Acct-4", "GCQ26", "GC 08-26", 2390.0},
};
constexpr int kRoundTrips = 20;

// Round trips of one fill in and one out, and the bodies they make.
Steps ChartSession(const Chart& chart, std::map<std::string, std::string>* expected) {
  Steps steps;
  int64_t now = 0;
  steps.Price(chart.base_price).Call();
  for (int trip = 0; trip < kRoundTrips; ++trip) {
    const double price = chart.base_price + trip * 0.25;
    for (int side : {1, 2}) {
      const int index = 2 * trip + side - 1;
      const ChartFill fill{chart.symbol, chart.account,
                           "",           100 + index,
                           side,         static_cast<double>(1 + trip % 3),
                           price + side, HostTimeAfterStart(now)};
      (*expected)[ExpectedFillId(fill, index)] = ExpectedFillBody(fill, index, chart.instrument);
      steps.Fill(fill)
          .Price(price + side)
          .Position(side == 1 ? fill.quantity : 0, side == 1 ? price + side : 0);
      steps.Run(400, 100);
      now += 400;
    }
  }
  steps.UntilIdle(600'000, 100).Run(3000, 100).State();
  return steps;
}

TEST(StudyLoad, SeveralChartsShareTheAppAndTheLogFileWithoutLossOrTornLines) {
  testing::TempDir folder;
  RefAppProcess app(folder.path(), {});
  ASSERT_TRUE(app.ready()) << app.StderrText();

  std::map<std::string, std::string> expected;  // fill_id -> body, for every chart
  std::vector<std::unique_ptr<SimProcess>> sims;
  for (const Chart& chart : kCharts) {
    const OrderedJson scenario = LiveScenario(folder.path(), chart.account, chart.symbol, 10,
                                              nullptr, ChartSession(chart, &expected));
    const std::string name = "load-" + chart.account;
    sims.push_back(std::make_unique<SimProcess>(WriteScenario(scenario, folder.path(), name),
                                                folder.path() + "/" + name + ".transcript.jsonl"));
  }
  std::vector<SimResult> runs;
  for (auto& sim : sims) runs.push_back(sim->Wait(120s));
  std::multiset<std::string> shown;  // every message of every instance
  for (const SimResult& run : runs) {
    ASSERT_EQ(run.exit_code, 0) << run.Summary();
    EXPECT_TRUE(run.Named("timeout").empty());
    for (const std::string& text : run.MessageLog()) shown.insert(text);
  }

  // Every fill of every chart journaled once, as its study sent it.
  ASSERT_EQ(expected.size(), kCharts.size() * 2 * kRoundTrips);
  std::map<std::string, int> times_journaled;
  std::map<std::string, int> last_net;  // by account
  for (const json& entry : JournalLines(folder.path())) {
    ASSERT_TRUE(entry.is_object());
    const json& body = entry["body"];
    if (entry.value("kind", "") == "position") {
      last_net[body.value("account", "")] = body.value("net_position", -99);
      continue;
    }
    const std::string id = body.value("fill_id", "");
    ++times_journaled[id];
    const auto want = expected.find(id);
    ASSERT_NE(want, expected.end()) << entry.dump();
    EXPECT_EQ(entry.value("raw", ""), want->second);
  }
  for (const auto& [id, body] : expected) EXPECT_EQ(times_journaled[id], 1) << id;
  for (const Chart& chart : kCharts) EXPECT_EQ(last_net[chart.account], 0) << chart.account;

  // The one log file holds every message of every instance (with verbose
  // logging and no problem, each message goes to the message log as well),
  // each on a whole line of its own.
  const std::optional<std::string> bytes = testing::ReadFileBytes(LogFilePath(folder.path()));
  ASSERT_TRUE(bytes && !bytes->empty());
  EXPECT_EQ(bytes->back(), '\n');
  std::multiset<std::string> logged;
  for (const std::string& line : LogFileLines(folder.path())) {
    const std::optional<std::string> message = LogLineMessage(line);
    ASSERT_TRUE(message && message->starts_with("Vantle: ")) << line;
    logged.insert(*message);
  }
  EXPECT_EQ(logged.size(), shown.size());
  EXPECT_TRUE(logged == shown);
}

}  // namespace
}  // namespace vantle::e2e
