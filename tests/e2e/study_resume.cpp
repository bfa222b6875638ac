// The study across restarts of the platform, end to end: vantle-sim runs
// the real study library once while Vantle is away (or dies in the middle
// of a request), then again on the same LOCALAPPDATA folder with
// vantle-refapp listening and the same fills listed. Every fill that the
// first run saw and Vantle did not confirm is journaled exactly once; a
// further run sends nothing again.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "refapp_harness.h"
#include "sim_harness.h"
#include "support/test_support.h"

namespace vantle::e2e {
namespace {

constexpr const char* kAccount = "Sim1";
constexpr const char* kSymbol = "NQM26";
constexpr const char* kInstrument = "NQ 06-26";
// The record of Sim1|NQM26 without an account filter.
constexpr const char* kRecordName = "sierrachart-7ef3dd06ff0b6a8d.json";

ChartFill NqFill(int32_t order_number, int side, double quantity, double price, int64_t at_ms) {
  return ChartFill{kSymbol, kAccount, "",    order_number,
                   side,    quantity, price, HostTimeAfterStart(at_ms)};
}

std::string RecordOf(const ChartFill& fill, int index) {
  return ExpectedResumeRecord("Sim1|NQM26", fill, index, false);
}

// The record once every listed fill is settled: the last of them.
std::string SettledRecordOf(const ChartFill& fill, int index) {
  return ExpectedResumeRecord("Sim1|NQM26", fill, index, true);
}

std::string Resuming(const ChartFill& fill, int index) {
  return "Vantle: resuming at fill #" + std::to_string(index) + " (" + ExpectedFillId(fill, index) +
         "), the first fill that Vantle had not confirmed when the study last ran; it and every later fill are "
         "forwarded (Vantle recognises any that it already has).";
}

TEST(StudyResume, FillsSeenWhileVantleWasAwayAreJournaledOnceAfterTheRestart) {
  testing::TempDir folder;
  const std::vector<ChartFill> earlier{NqFill(4001, 1, 1, 18240.0, -600'000),
                                       NqFill(4002, 2, 1, 18245.5, -300'000)};
  const std::vector<ChartFill> unseen{NqFill(5001, 1, 2, 18250.25, 1000),
                                      NqFill(5002, 1, 1, 18252.0, 2000),
                                      NqFill(5003, 2, 3, 18260.75, 6000)};
  std::vector<ChartFill> day = earlier;

  // First run: Vantle is not running (no discovery file); the trader trades.
  Steps first = Listed(earlier);
  first.Call().Run(1000, 100);
  for (const ChartFill& fill : unseen) {
    first.Fill(fill).Run(fill.time == unseen.back().time ? 4000 : 1000, 100);
    day.push_back(fill);
  }
  const SimResult run1 = RunSim(LiveScenario(folder.path(), kAccount, kSymbol, 20, nullptr, first),
                                folder.path(), "first", {}, 60s);
  ASSERT_EQ(run1.exit_code, 0) << run1.Summary();
  EXPECT_TRUE(run1.PostedBodies("/v1/fills").empty());
  EXPECT_EQ(ResumeRecordText(folder.path(), kRecordName), RecordOf(unseen[0], 2));

  // Second run, the next morning: Vantle is up, the platform lists the same
  // fills, and one more comes.
  RefAppProcess app(folder.path(), {});
  ASSERT_TRUE(app.ready()) << app.StderrText();
  const ChartFill later = NqFill(6001, 1, 1, 18270.0, 8000);
  Steps second = Listed(day);
  second.Call().UntilIdle(30'000, 100).Fill(later).UntilIdle(30'000, 100).Run(1000, 100);
  const SimResult run2 = RunSim(LiveScenario(folder.path(), kAccount, kSymbol, 20, nullptr, second),
                                folder.path(), "second", {}, 60s);
  ASSERT_EQ(run2.exit_code, 0) << run2.Summary();
  ASSERT_TRUE(run2.Named("timeout").empty()) << run2.Summary();
  const std::vector<std::string> messages = run2.MessageLog();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0],
            "Vantle: initialized on NQM26. Existing fills=5; forwarding from index 2 "
            "(forward-existing=No). Endpoint=" +
                app.base_url());
  EXPECT_EQ(messages[1], Resuming(unseen[0], 2));

  day.push_back(later);
  std::vector<std::string> expected_bodies;
  std::map<std::string, int> expected_ids;
  for (size_t index = earlier.size(); index < day.size(); ++index) {
    expected_bodies.push_back(ExpectedFillBody(day[index], static_cast<int>(index), kInstrument));
    expected_ids[ExpectedFillId(day[index], static_cast<int>(index))] = 1;
  }
  EXPECT_EQ(run2.PostedBodies("/v1/fills"), expected_bodies);
  EXPECT_EQ(JournaledFillIds(folder.path()), expected_ids);
  EXPECT_EQ(ResumeRecordText(folder.path(), kRecordName), SettledRecordOf(later, 5))
      << "every listed fill is settled";

  // Third run: nothing is sent again.
  Steps third = Listed(day);
  third.Call().Run(3000, 100);
  const SimResult run3 = RunSim(LiveScenario(folder.path(), kAccount, kSymbol, 20, nullptr, third),
                                folder.path(), "third", {}, 60s);
  ASSERT_EQ(run3.exit_code, 0) << run3.Summary();
  EXPECT_TRUE(run3.PostedBodies("/v1/fills").empty());
  ASSERT_FALSE(run3.MessageLog().empty());
  EXPECT_EQ(run3.MessageLog()[0],
            "Vantle: initialized on NQM26. Existing fills=6; forwarding from index 6 "
            "(forward-existing=No). Endpoint=" +
                app.base_url());
  EXPECT_EQ(JournaledFillIds(folder.path()), expected_ids);
}

TEST(StudyResume, AFillInFlightWhenThePlatformDiesIsSentAgainAndJournaledOnce) {
  testing::TempDir folder;
  const ChartFill open = NqFill(5001, 1, 2, 18250.25, 1000);
  const ChartFill close = NqFill(5002, 2, 2, 18256.5, 1500);

  // The app journals the fill but holds its answer back; the platform dies
  // while the request is in flight. The host clock runs at the wall clock's
  // pace, so the study's 15-second time-out does not come first.
  std::optional<SimResult> run1;
  {
    RefAppProcess app(folder.path(), {"--delay-every", "1", "--delay-seconds", "30"});
    ASSERT_TRUE(app.ready()) << app.StderrText();
    Steps first;
    first.Call().Run(1000, 100).Fill(open).Fill(close).Run(60'000, 100);
    const std::string path =
        WriteScenario(LiveScenario(folder.path(), kAccount, kSymbol, 1, nullptr, first),
                      folder.path(), "crash");
    SimProcess sim(path, folder.path() + "/crash.transcript.jsonl");
    ASSERT_TRUE(sim.WaitForEvent(
        [](const OrderedJson& event) {
          return event.value("event", "") == "post" && event.value("started", false) &&
                 event.value("url", "").ends_with("/v1/fills");
        },
        20s));
    // The request has started; the platform dies once the app has journaled
    // the fill (on a loaded machine that can come a little after the start).
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (JournaledFillIds(folder.path()).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    run1 = sim.Kill();
    app.Stop(SIGKILL);  // the app goes too; its journal stays
  }
  EXPECT_EQ(run1->PostedBodies("/v1/fills").size(), 1u);
  EXPECT_EQ(ResumeRecordText(folder.path(), kRecordName), RecordOf(open, 0))
      << "the fill in flight is unsettled";
  EXPECT_EQ(JournaledFillIds(folder.path()),
            (std::map<std::string, int>{{ExpectedFillId(open, 0), 1}}));

  RefAppProcess app(folder.path(), {});
  ASSERT_TRUE(app.ready()) << app.StderrText();
  Steps second = Listed({open, close});
  second.Call().UntilIdle(30'000, 100).Run(1000, 100);
  const SimResult run2 = RunSim(LiveScenario(folder.path(), kAccount, kSymbol, 20, nullptr, second),
                                folder.path(), "after", {}, 60s);
  ASSERT_EQ(run2.exit_code, 0) << run2.Summary();
  ASSERT_TRUE(run2.Named("timeout").empty()) << run2.Summary();
  ASSERT_GE(run2.MessageLog().size(), 2u);
  EXPECT_EQ(run2.MessageLog()[1], Resuming(open, 0));
  EXPECT_EQ(run2.PostedBodies("/v1/fills"),
            (std::vector<std::string>{ExpectedFillBody(open, 0, kInstrument),
                                      ExpectedFillBody(close, 1, kInstrument)}));
  std::vector<std::string> answers;
  for (const OrderedJson& event : run2.Named("http_answer"))
    answers.push_back(event.value("text", ""));
  ASSERT_GE(answers.size(), 2u);
  EXPECT_NE(answers[0].find("reconciled"), std::string::npos) << answers[0];
  EXPECT_EQ(JournaledFillIds(folder.path()),
            (std::map<std::string, int>{{ExpectedFillId(open, 0), 1},
                                        {ExpectedFillId(close, 1), 1}}));
  EXPECT_EQ(ResumeRecordText(folder.path(), kRecordName), SettledRecordOf(close, 1));
}

TEST(StudyResume, AnAccountThatArrivesAfterTheFirstCallResumesAtItsUnconfirmedFill) {
  testing::TempDir folder;
  const ChartFill earlier = NqFill(4001, 1, 1, 18240.0, -600'000);
  const ChartFill unseen = NqFill(5001, 1, 2, 18250.25, 1000);

  // First run: Vantle is not running; one fill comes.
  Steps first = Listed({earlier});
  first.Call().Run(1000, 100).Fill(unseen).Run(4000, 100);
  const SimResult run1 = RunSim(LiveScenario(folder.path(), kAccount, kSymbol, 20, nullptr, first),
                                folder.path(), "first", {}, 60s);
  ASSERT_EQ(run1.exit_code, 0) << run1.Summary();
  ASSERT_EQ(ResumeRecordText(folder.path(), kRecordName), RecordOf(unseen, 1));

  // Second run: the platform lists both fills before its trade service has
  // connected, so the first call sees no trade account; the account comes
  // on the next call. The host clock runs 5 times faster than the wall
  // clock, which leaves the fill's one request 3 s for its answer before
  // the study would give up on it and send it again.
  RefAppProcess app(folder.path(), {});
  ASSERT_TRUE(app.ready()) << app.StderrText();
  Steps second = Listed({earlier, unseen});
  second.TradeAccount("").Call().TradeAccount(kAccount).UntilIdle(120'000, 100).Run(1000, 100);
  const SimResult run2 = RunSim(LiveScenario(folder.path(), kAccount, kSymbol, 5, nullptr, second),
                                folder.path(), "second", {}, 60s);
  ASSERT_EQ(run2.exit_code, 0) << run2.Summary();
  ASSERT_TRUE(run2.Named("timeout").empty()) << run2.Summary();
  ASSERT_GE(run2.MessageLog().size(), 2u);
  EXPECT_EQ(run2.MessageLog()[1], Resuming(unseen, 1));
  EXPECT_EQ(run2.PostedBodies("/v1/fills"),
            std::vector<std::string>{ExpectedFillBody(unseen, 1, kInstrument)});
  EXPECT_EQ(JournaledFillIds(folder.path()),
            (std::map<std::string, int>{{ExpectedFillId(unseen, 1), 1}}));
  EXPECT_EQ(ResumeRecordText(folder.path(), kRecordName), SettledRecordOf(unseen, 1));
}

}  // namespace
}  // namespace vantle::e2e
