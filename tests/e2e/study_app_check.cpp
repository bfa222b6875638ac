// The ready check for the app's developers, examples/app-check.json, run as
// docs/app-developers.md tells them to: vantle-sim live against the app's
// own folder, whose discovery file gives the port and the token, with the
// app started by the test or by vantle-sim itself (--app-command), which
// then kills it hard and starts it again at the scenario's restart_app
// step. Against vantle-refapp every expectation holds and vantle-sim exits
// 0; against an app that gets one thing wrong (vantle-harmful-app, one
// fault each) it exits 4 and names the mistake.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "refapp_harness.h"
#include "sim_harness.h"
#include "support/test_support.h"

namespace vantle::e2e {
namespace {

constexpr int kExitAppCheck = 4;

// The app check's verdict as the transcript holds it.
std::vector<std::string> FailedExpectations(const SimResult& run) {
  std::vector<std::string> failed;
  for (const OrderedJson& event : run.Named("app_check")) {
    for (const OrderedJson& line : event["failed"]) failed.push_back(line.get<std::string>());
  }
  return failed;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

SimResult RunAppCheck(const std::string& folder, const std::string& scenario_path) {
  SimProcess sim(scenario_path, folder + "/app-check.transcript.jsonl", {"--localappdata", folder});
  return sim.Wait(120s);
}

// The command line of vantle-harmful-app with the fault.
std::string HarmfulApp(const std::string& fault) {
  return std::string(VANTLE_HARMFUL_APP_PATH) + " --fault " + fault;
}

// vantle-sim running the ready check in its own fresh folder, with the app
// that the command starts.
struct CheckRun {
  CheckRun(const std::string& command)
      : sim(VANTLE_EXAMPLES_DIR "/app-check.json", folder.path() + "/app-check.transcript.jsonl",
            {"--localappdata", folder.path(), "--app-command", command}) {}
  testing::TempDir folder;
  SimProcess sim;
};

// The ready check run against each app at once, each in its own folder:
// the results in the order of the commands.
std::vector<SimResult> RunAppChecks(const std::vector<std::string>& commands) {
  std::vector<std::unique_ptr<CheckRun>> runs;
  for (const std::string& command : commands) runs.push_back(std::make_unique<CheckRun>(command));
  std::vector<SimResult> results;
  for (const auto& run : runs) results.push_back(run->sim.Wait(240s));
  return results;
}

// The lines of the verdict that hold the part.
std::vector<std::string> LinesWith(const std::vector<std::string>& lines, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (Contains(line, part)) found.push_back(line);
  }
  return found;
}

// The last line of a text.
std::string LastLine(const std::string& text) {
  const std::string trimmed = text.ends_with('\n') ? text.substr(0, text.size() - 1) : text;
  return trimmed.substr(trimmed.rfind('\n') + 1);
}

// The answers of a run, by fill_id for fills and in order for the
// snapshots: what the marks list, seen without the check.
struct AnswersSeen {
  std::map<std::string, std::vector<std::string>> fills;
  std::vector<std::string> positions;
};
AnswersSeen Answers(const SimResult& run) {
  AnswersSeen seen;
  const OrderedJson* sent = nullptr;
  for (const OrderedJson& event : run.events) {
    if (event["event"] == "post" && event["started"] == true) sent = &event;
    if (event["event"] != "http_answer" || sent == nullptr) continue;
    const json answer = json::parse(event["text"].get<std::string>());
    const std::string word = answer.value("status", answer.value("error", ""));
    if (Contains((*sent)["url"].get<std::string>(), "/v1/fills")) {
      seen.fills[json::parse((*sent)["body"].get<std::string>())["fill_id"]].push_back(word);
    } else {
      seen.positions.push_back(word);
    }
  }
  return seen;
}

TEST(StudyAppCheck, TheReadyScenarioPassesAgainstTheReferenceApp) {
  testing::TempDir folder;
  RefAppProcess app(folder.path(), {});
  ASSERT_TRUE(app.ready()) << app.StderrText();
  const SimResult run = RunAppCheck(folder.path(), VANTLE_EXAMPLES_DIR "/app-check.json");
  ASSERT_EQ(run.exit_code, 0) << run.Summary();
  ASSERT_TRUE(run.Named("timeout").empty());
  ASSERT_EQ(run.Named("app_check").size(), 1u) << run.Summary();
  EXPECT_EQ(FailedExpectations(run), std::vector<std::string>{});
  EXPECT_GE(run.Named("app_check")[0]["expectations"].get<int>(), 100);
  EXPECT_TRUE(Contains(run.error_output, "vantle-sim: app check: all ")) << run.error_output;
  // Started by the test, the app is not restarted, and the last line says
  // how to have it checked.
  EXPECT_TRUE(run.Named("app_killed").empty());
  EXPECT_EQ(LastLine(run.error_output),
            "vantle-sim: app check: the app's restart (step 47, restart_app) was not checked: "
            "give the command that starts the app, --app-command 'CMD ...', and vantle-sim "
            "starts it with LOCALAPPDATA set to the --localappdata folder, kills it there and "
            "starts it again");

  const AnswersSeen seen = Answers(run);
  using Words = std::vector<std::string>;
  const std::map<std::string, Words> expected{
      {"SC:Sim1:3001:0", {"accepted", "reconciled"}},  // listed before the study started
      {"SC:Sim1:3002:1", {"accepted", "reconciled", "reconciled"}},
      {"SC:Sim1:3003:2", {"invalid_fill", "invalid_fill", "invalid_fill"}},
      {"SC:Sim1:3004:3", {"accepted", "reconciled", "reconciled"}},
      {"SC:Sim1:3005:4", {"accepted", "reconciled", "reconciled"}},  // two parts of one order
      {"SC:Sim1:3005:5", {"accepted", "reconciled", "reconciled"}},
      {"SC:Sim1:3006:6", {"unauthorized", "accepted", "reconciled", "reconciled"}},
      // the first answer was lost in the restart
      {"SC:Sim1:3007:7", {"reconciled", "reconciled", "reconciled"}},
      {"SC:Sim1:4001:8", {"accepted"}},   // 1.08765
      {"SC:Sim1:5001:9", {"accepted"}},   // -0.35
      {"SC:Sim1:5002:10", {"accepted"}},  // 0
      {"SC:Sim1:5003:11", {"accepted"}},  // -0.12
  };
  EXPECT_EQ(seen.fills, expected);
  EXPECT_EQ(seen.positions, Words(12, "accepted"));
  // Every fill journaled once.
  for (const auto& [fill_id, times] : JournaledFillIds(folder.path())) {
    EXPECT_EQ(times, 1) << fill_id;
  }
  EXPECT_EQ(JournaledFillIds(folder.path()).size(), 11u);

  const std::vector<std::string> messages = run.MessageLog();
  const auto said = [&](const std::string& part) {
    for (const std::string& text : messages) {
      if (Contains(text, part)) return true;
    }
    return false;
  };
  EXPECT_TRUE(said("Vantle: fill #2 rejected as invalid; skipping it."));
  EXPECT_TRUE(said("Vantle: resuming at fill #7 (SC:Sim1:3007:7)"));
  EXPECT_TRUE(said("Vantle: 401 unauthorized (token rejected)."));
  EXPECT_TRUE(said("with hold excursion"));
}

TEST(StudyAppCheck, WithTheAppCommandTheCheckKillsTheAppAndStartsItAgain) {
  const std::vector<SimResult> runs =
      RunAppChecks({VANTLE_REFAPP_PATH, VANTLE_REFAPP_PATH " --journal \"$LOCALAPPDATA/j.jsonl\""});
  for (const SimResult& run : runs) {
    ASSERT_EQ(run.exit_code, 0) << run.Summary() << Lines(FailedExpectations(run));
    EXPECT_EQ(FailedExpectations(run), std::vector<std::string>{});
    EXPECT_TRUE(Contains(LastLine(run.error_output), "vantle-sim: app check: all "))
        << run.error_output;
    EXPECT_FALSE(Contains(run.error_output, "was not checked"));
    // Started, killed at the step and started again, stopped at the end.
    std::vector<std::string> order;
    for (const OrderedJson& event : run.events) {
      const std::string name = event["event"];
      if (name.starts_with("app_") && name != "app_check") order.push_back(name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"app_started", "app_killed", "app_started",
                                               "app_stopped"}));
    // The app answered the study on two ports, one for each start.
    std::set<std::string> bases;
    for (const OrderedJson& post : run.Named("post")) {
      const std::string url = post["url"];
      bases.insert(url.substr(0, url.find("/v1/")));
    }
    EXPECT_EQ(bases.size(), 2u);
  }
}

// An app that gets one thing wrong, and the line that names its mistake.
struct HarmfulCase {
  const char* fault;
  std::vector<std::string> named;  // parts of failure lines, each in a line of its own
};

TEST(AppCheckWrongApps, EachHarmfulAppFailsWithItsMistakeNamed) {
  const std::vector<HarmfulCase> cases = {
      {"order_number",
       {"fill SC:Sim1:3005:5, another fill_id of the same order as fill SC:Sim1:3005:4, with "
        "the same members, was answered reconciled: repeats are recognised by fill_id alone"}},
      {"contents",
       {"fill SC:Sim1:3005:5, another fill_id of the same order as fill SC:Sim1:3005:4, with "
        "the same members, was answered reconciled: repeats are recognised by fill_id alone"}},
      {"last_fill_id",
       {"fill SC:Sim1:3002:1, sent again after 8 answers to other fills, was answered accepted: the app "
        "recognises every fill_id that it has taken, not only the last one"}},
      {"store_late",
       {"fill SC:Sim1:3002:1, taken before the app was killed, was answered accepted after it "
        "started again: the app lost it; journal each fill before answering accepted, and read "
        "the journal back when the app starts"}},
      {"fresh_journal",
       {"fill SC:Sim1:3007:7, taken before the app was killed, was answered accepted after it "
        "started again: the app lost it"}},
      {"two_decimals",
       {"fill SC:Sim1:4001:8, price 1.08765, was answered invalid_fill: a price has as many "
        "decimals as its instrument's tick needs (currencies have 5)"}},
      {"positive_price",
       {"fill SC:Sim1:5001:9, price -0.35, was answered invalid_fill: prices at or below 0 are "
        "real (spreads trade there)",
        "fill SC:Sim1:5002:10, price 0, was answered invalid_fill: prices at or below 0"}},
      {"any_bearer",
       {"POST /v1/fills (SC:Sim1:3006:6), sent with a token that is not the one in "
        "sidecar.json, was answered accepted: the app answers 401 {\"error\":\"unauthorized\"} "
        "to every token but its own"}},
      {"token_mismatch",
       {"POST /v1/fills (SC:Sim1:3002:1), sent with the token of sidecar.json, was answered "
        "unauthorized: the app accepts the token that it wrote there",
        "(until_idle): after 25000 ms the study is not done"}},
      {"utf16_discovery",
       {"/Vantle/sidecar.json is written in UTF-16 (it begins with the bytes FF FE): write it "
        "as UTF-8 without a byte-order mark"}},
  };
  std::vector<std::string> commands;
  for (const HarmfulCase& each : cases) commands.push_back(HarmfulApp(each.fault));
  const std::vector<SimResult> runs = RunAppChecks(commands);
  for (size_t i = 0; i < cases.size(); ++i) {
    const SimResult& run = runs[i];
    const std::vector<std::string> failed = FailedExpectations(run);
    EXPECT_EQ(run.exit_code, kExitAppCheck) << cases[i].fault << "\n" << run.Summary();
    for (const std::string& part : cases[i].named) {
      EXPECT_GE(LinesWith(failed, part).size(), 1u) << cases[i].fault << ": " << part << "\n"
                                                    << Lines(failed);
    }
    // Every line names a mistake: none is a mark's bare "expected ...,
    // got ...", which the named lines replace.
    EXPECT_EQ(LinesWith(failed, ": expected POST ").size(), 0u) << cases[i].fault << "\n"
                                                                << Lines(failed);
  }
}

TEST(AppCheckSoundApps, AnAppThatAnswersWithinTheGuidesLimitsPasses) {
  // The slow one answers each request 0.3 to 1.5 s after it journaled it:
  // an until_idle step waits for the position snapshot too.
  const std::vector<SimResult> runs = RunAppChecks({HarmfulApp("sound"), HarmfulApp("slow")});
  for (const SimResult& run : runs) {
    EXPECT_EQ(run.exit_code, 0) << run.Summary() << Lines(FailedExpectations(run));
    EXPECT_TRUE(run.Named("timeout").empty());
    EXPECT_EQ(run.Named("app_killed").size(), 1u);
  }
}

TEST(AppCheckWrongApps, ProblemDetailsErrorsFailOnTheInvalidFillAndTheWrongToken) {
  const SimResult run = RunAppChecks({HarmfulApp("problem_details")})[0];
  ASSERT_EQ(run.exit_code, kExitAppCheck) << run.Summary();
  const std::vector<std::string> failed = FailedExpectations(run);
  // The study reads the problem as accepted (a "status" member and the word
  // in the detail): the fill is lost without a word, so only the check
  // tells, each of the three times that the fill is sent.
  EXPECT_EQ(LinesWith(failed,
                      "the answer to POST /v1/fills (SC:Sim1:3003:2), HTTP 422, is not valid "
                      "against answer.schema.json")
                .size(),
            3u)
      << Lines(failed);
  EXPECT_EQ(LinesWith(failed,
                      "fill SC:Sim1:3003:2, with \"price\":null, was answered "
                      "{\"type\":\"about:blank\",\"title\":\"Unprocessable Content\"")
                .size(),
            3u)
      << Lines(failed);
  EXPECT_EQ(
      LinesWith(failed,
                "POST /v1/fills (SC:Sim1:3006:6), sent with a token that is not the one in "
                "sidecar.json, was answered {\"type\":\"about:blank\",\"title\":\"Unauthorized\"")
          .size(),
      1u)
      << Lines(failed);
  // And one for the 401 in that shape: 8 in all, no mark's line among them.
  EXPECT_EQ(failed.size(), 8u) << Lines(failed);
  for (const std::string& line : failed) {
    EXPECT_TRUE(Contains(run.error_output, "vantle-sim: app check: " + line + "\n")) << line;
  }
  EXPECT_TRUE(Contains(run.error_output,
                       "vantle-sim: app check: " + std::to_string(failed.size()) + " of "))
      << run.error_output;
  bool read_as_accepted = false;
  for (const std::string& text : run.MessageLog()) {
    read_as_accepted = read_as_accepted || Contains(text, "fill #2 accepted by Vantle");
  }
  EXPECT_TRUE(read_as_accepted);
}

TEST(AppCheckWrongApps, AnAppThatAnswersEmptyForEverStopsTheCheckAtTheFirstFill) {
  const SimResult run = RunAppChecks({HarmfulApp("empty")})[0];
  ASSERT_EQ(run.exit_code, kExitAppCheck) << run.Summary();
  const std::vector<std::string> failed = FailedExpectations(run);
  const std::vector<std::string> answers = LinesWith(failed, ", HTTP 204, is not JSON");
  // The same fill every 3 seconds, each answer empty, until the step's
  // 25 seconds are over.
  EXPECT_GE(answers.size(), 3u) << Lines(failed);
  for (const std::string& line : answers) {
    EXPECT_TRUE(Contains(line, "POST /v1/fills (SC:Sim1:3002:1)")) << line;
  }
  EXPECT_EQ(LinesWith(failed,
                      "answer 1 of 2: expected POST /v1/fills answered \"accepted\", got "
                      "POST /v1/fills (SC:Sim1:3002:1) answered HTTP 204 with an empty body")
                .size(),
            1u)
      << Lines(failed);
  EXPECT_EQ(LinesWith(failed, "answer 2 of 2: expected POST /v1/position").size(), 1u)
      << Lines(failed);
  ASSERT_FALSE(failed.empty());
  EXPECT_TRUE(Contains(failed.back(), "(until_idle): after 25000 ms the study is not done"))
      << failed.back();
  EXPECT_EQ(failed.size(), answers.size() + 4) << Lines(failed);  // and one for the extra answers
  // The check ends there: no later mark is reached, and the app is stopped.
  ASSERT_EQ(run.Named("mark").size(), 1u);
  EXPECT_EQ(run.Named("timeout").size(), 1u);
  EXPECT_EQ(run.Named("app_stopped").size(), 1u);
}

TEST(AppCheckWrongApps, AnAppThatTakesAResentFillAsNewFailsOnEveryRepeat) {
  const SimResult run = RunAppChecks({HarmfulApp("no_reconcile")})[0];
  ASSERT_EQ(run.exit_code, kExitAppCheck) << run.Summary();
  const std::vector<std::string> failed = FailedExpectations(run);
  // The fill sent again after the platform's restart: its first answer was
  // lost, so only the mark expects reconciled.
  EXPECT_EQ(LinesWith(failed,
                      "answer 1 of 2: expected POST /v1/fills answered \"reconciled\", "
                      "got POST /v1/fills (SC:Sim1:3007:7) answered {\"status\":\"accepted\"}")
                .size(),
            1u)
      << Lines(failed);
  // Then each fill that it had taken, each time all come again.
  EXPECT_EQ(LinesWith(failed,
                      "the answer to POST /v1/fills (SC:Sim1:3002:1): the app had taken this "
                      "fill before, so it answers reconciled, not \"accepted\"")
                .size(),
            2u)
      << Lines(failed);
  // Six in each of the two rounds, and SC:Sim1:3001:0, first taken in the
  // first round, after the app's restart.
  EXPECT_EQ(LinesWith(failed, "so it answers reconciled, not \"accepted\"").size(), 12u)
      << Lines(failed);
  EXPECT_EQ(failed.size(), 14u) << Lines(failed);
}

// A fill that the app has accepted, sent again after a restart with
// "Forward fills that already existed at startup": a sound app answers
// reconciled, whatever the marks say.
OrderedJson ResentFillScenario() {
  Steps steps;
  steps.Price(18250.0)
      .Call()
      .Fill({"NQM26", "Sim1", "", 7001, 1, 1.0, 18250.25, HostTimeAfterStart(0)})
      .Position(1, 18250.25)
      .UntilIdle(20000, 100);
  OrderedJson scenario = LiveScenario("", "Sim1", "NQM26", 1.0, OrderedJson::object(), steps);
  scenario.erase("localappdata");
  scenario["check_app"] = true;
  scenario["steps"].push_back(
      {{"input", {{"Forward fills that already existed at startup", true}}}});
  scenario["steps"].push_back({{"restart", true}});
  scenario["steps"].push_back({{"until_idle", {{"max_ms", 20000}, {"every_ms", 100}}}});
  return scenario;
}

TEST(AppCheckWrongApps, AFillTheAppHasTakenMustBeReconciledWhenItComesAgain) {
  {
    testing::TempDir folder;
    RefAppProcess app(folder.path(), {});
    ASSERT_TRUE(app.ready()) << app.StderrText();
    const SimResult run = RunSim(ResentFillScenario(), folder.path(), "resent",
                                 {"--localappdata", folder.path()}, 60s);
    EXPECT_EQ(run.exit_code, 0) << run.Summary() << Lines(FailedExpectations(run));
  }
  testing::TempDir folder;
  const SimResult run =
      RunSim(ResentFillScenario(), folder.path(), "resent",
             {"--localappdata", folder.path(), "--app-command", HarmfulApp("no_reconcile")}, 60s);
  ASSERT_EQ(run.exit_code, kExitAppCheck) << run.Summary();
  const std::vector<std::string> failed = FailedExpectations(run);
  ASSERT_EQ(failed.size(), 1u) << Lines(failed);
  EXPECT_TRUE(Contains(failed[0],
                       "the answer to POST /v1/fills (SC:Sim1:7001:0): the app had taken "
                       "this fill before, so it answers reconciled, not \"accepted\""))
      << failed[0];
}

// A scenario that kills the app but sends none of the fills it took again
// has checked nothing, and the check says so.
TEST(AppCheckWrongApps, ARestartOfTheAppAfterWhichNoFillComesAgainIsNamed) {
  Steps steps;
  steps.Price(18250.0)
      .Call()
      .Fill({"NQM26", "Sim1", "", 7001, 1, 1.0, 18250.25, HostTimeAfterStart(0)})
      .Position(1, 18250.25)
      .UntilIdle(25000, 100);
  OrderedJson scenario = LiveScenario("", "Sim1", "NQM26", 1.0, OrderedJson::object(), steps);
  scenario.erase("localappdata");
  scenario["check_app"] = true;
  scenario["steps"].push_back({{"restart_app", true}});
  scenario["steps"].push_back({{"run", {{"ms", 500}, {"every_ms", 100}}}});
  testing::TempDir folder;
  const SimResult run =
      RunSim(scenario, folder.path(), "no-fill-again",
             {"--localappdata", folder.path(), "--app-command", VANTLE_REFAPP_PATH}, 60s);
  ASSERT_EQ(run.exit_code, kExitAppCheck) << run.Summary();
  const std::vector<std::string> failed = FailedExpectations(run);
  ASSERT_EQ(failed.size(), 1u) << Lines(failed);
  EXPECT_TRUE(Contains(failed[0],
                       "step 5 (restart_app): 1 of the fills that the app had taken before it "
                       "was killed never came again, so the check could not see whether the "
                       "app kept them (the first: SC:Sim1:7001:0)"))
      << failed[0];
}

}  // namespace
}  // namespace vantle::e2e
