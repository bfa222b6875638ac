// The ready scenario for the app's developers, examples/app-check.json, run
// as docs/app-developers.md tells them to: vantle-sim live against the
// app's own folder (here vantle-refapp's), whose discovery file gives the
// port and the token. Each of its steps gets the answer that the scenario's
// marks name.
#include <gtest/gtest.h>

#include <map>

#include "refapp_harness.h"
#include "sim_harness.h"
#include "support/test_support.h"

namespace vantle::e2e {
namespace {

TEST(StudyAppCheck, TheReadyScenarioGetsTheAnswersItsStepsName) {
  testing::TempDir folder;
  RefAppProcess app(folder.path(), {});
  ASSERT_TRUE(app.ready()) << app.StderrText();
  SimProcess sim(VANTLE_EXAMPLES_DIR "/app-check.json",
                 folder.path() + "/app-check.transcript.jsonl", {"--localappdata", folder.path()});
  const SimResult run = sim.Wait(60s);
  ASSERT_EQ(run.exit_code, 0) << run.Summary();
  ASSERT_TRUE(run.Named("timeout").empty());

  // The answers, by fill_id for fills and in order for the snapshots.
  std::map<std::string, std::vector<std::string>> fill_answers;
  std::vector<std::string> position_answers;
  const OrderedJson* sent = nullptr;
  for (const OrderedJson& event : run.events) {
    if (event["event"] == "post" && event["started"] == true) sent = &event;
    if (event["event"] != "http_answer" || sent == nullptr) continue;
    const json answer = json::parse(event["text"].get<std::string>());
    const std::string word = answer.value("status", answer.value("error", ""));
    if (Contains((*sent)["url"].get<std::string>(), "/v1/fills")) {
      fill_answers[json::parse((*sent)["body"].get<std::string>())["fill_id"]].push_back(word);
    } else {
      position_answers.push_back(word);
    }
  }
  const std::map<std::string, std::vector<std::string>> expected{
      {"SC:Sim1:3002:1", {"accepted"}},
      {"SC:Sim1:3003:2", {"invalid_fill"}},
      {"SC:Sim1:3004:3", {"accepted"}},
      {"SC:Sim1:3005:4", {"reconciled"}},  // the first answer was lost in the restart
  };
  EXPECT_EQ(fill_answers, expected);
  EXPECT_EQ(position_answers, (std::vector<std::string>{"accepted", "accepted", "accepted"}));

  const std::vector<std::string> messages = run.MessageLog();
  const auto said = [&](const std::string& part) {
    for (const std::string& text : messages) {
      if (Contains(text, part)) return true;
    }
    return false;
  };
  EXPECT_TRUE(said("Vantle: fill #2 rejected as invalid; skipping it."));
  EXPECT_TRUE(said("Vantle: resuming at fill #4 (SC:Sim1:3005:4)"));
  EXPECT_TRUE(said("with hold excursion"));
}

}  // namespace
}  // namespace vantle::e2e
