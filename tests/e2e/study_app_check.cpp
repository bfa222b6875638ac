// The ready check for the app's developers, examples/app-check.json, run as
// docs/app-developers.md tells them to: vantle-sim live against the app's
// own folder, whose discovery file gives the port and the token. Against
// vantle-refapp every expectation holds and vantle-sim exits 0; against an
// app that gets one thing wrong it exits 4 and names what failed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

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

TEST(StudyAppCheck, TheReadyScenarioPassesAgainstTheReferenceApp) {
  testing::TempDir folder;
  RefAppProcess app(folder.path(), {});
  ASSERT_TRUE(app.ready()) << app.StderrText();
  const SimResult run = RunAppCheck(folder.path(), VANTLE_EXAMPLES_DIR "/app-check.json");
  ASSERT_EQ(run.exit_code, 0) << run.Summary();
  ASSERT_TRUE(run.Named("timeout").empty());
  ASSERT_EQ(run.Named("app_check").size(), 1u) << run.Summary();
  EXPECT_EQ(FailedExpectations(run), std::vector<std::string>{});
  EXPECT_GE(run.Named("app_check")[0]["expectations"].get<int>(), 20);
  EXPECT_TRUE(Contains(run.error_output, "vantle-sim: app check: all ")) << run.error_output;

  // The answers, by fill_id for fills and in order for the snapshots: what
  // the marks list, seen without the check.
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

// An app of the test's own that answers as vantle-refapp does but for one
// fault, on 127.0.0.1, with its discovery file in the folder.
class WrongApp {
 public:
  enum class Fault {
    problem_details,  // errors in the problem-details shape of HTTP APIs
    empty,            // every answer a 204 without a body
    no_reconcile,     // a fill it already has is accepted again, as new
  };

  WrongApp(const std::string& local_app_data, Fault fault) : fault_(fault) {
    server_.Post(R"(/v1/(fills|position))",
                 [this](const httplib::Request& request, httplib::Response& response) {
                   Serve(request, response);
                 });
    const int port = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    const std::filesystem::path folder = std::filesystem::path(local_app_data) / "Vantle";
    std::filesystem::create_directories(folder);
    const json discovery = {{"base_url", "http://127.0.0.1:" + std::to_string(port)},
                            {"token", kToken}};
    testing::WriteFileBytes((folder / "sidecar.json.tmp").native(), discovery.dump());
    std::filesystem::rename(folder / "sidecar.json.tmp", folder / "sidecar.json");
  }
  ~WrongApp() {
    server_.stop();
    thread_.join();
  }

 private:
  static constexpr const char* kToken = "wrong-app-token";

  void Serve(const httplib::Request& request, httplib::Response& response) {
    if (fault_ == Fault::empty) {
      response.status = 204;
      return;
    }
    if (request.get_header_value("Authorization") != std::string("Bearer ") + kToken) {
      Answer(response, 401, {{"error", "unauthorized"}}, "bearer token not accepted");
      return;
    }
    const json body = json::parse(request.body, nullptr, false);
    if (request.path == "/v1/position") {
      Answer(response, 200, {{"status", "accepted"}}, "");
      return;
    }
    if (!body.is_object() || !body.contains("price") || !body["price"].is_number()) {
      Answer(response, 422, {{"status", "invalid_fill"}, {"detail", "price must be a number"}},
             "only finite prices are accepted");
      return;
    }
    const std::string fill_id = body.value("fill_id", "");
    std::lock_guard<std::mutex> lock(mutex_);
    const bool known = !journal_.insert(fill_id).second;
    const bool reconciled = known && fault_ != Fault::no_reconcile;
    Answer(response, 200, {{"status", reconciled ? "reconciled" : "accepted"}}, "");
  }

  // An answer of the app's own shape; for an error with the problem-details
  // fault, {"type","title","status","detail"} with the HTTP status in
  // "status" and the detail in words of its own.
  void Answer(httplib::Response& response, int status, const json& answer,
              const std::string& problem_detail) const {
    response.status = status;
    if (fault_ == Fault::problem_details && status != 200) {
      const OrderedJson problem = {{"type", "about:blank"},
                                   {"title",
                                    status == 401 ? "Unauthorized" : "Unprocessable Content"},
                                   {"status", status},
                                   {"detail", problem_detail}};
      response.set_content(problem.dump(), "application/problem+json");
      return;
    }
    response.set_content(answer.dump(), "application/json");
  }

  Fault fault_;
  httplib::Server server_;
  std::thread thread_;
  std::mutex mutex_;
  std::set<std::string> journal_;
};

// The lines of the verdict that hold the part.
std::vector<std::string> LinesWith(const std::vector<std::string>& lines, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (Contains(line, part)) found.push_back(line);
  }
  return found;
}

TEST(AppCheckWrongApps, ProblemDetailsErrorsFailOnTheInvalidFill) {
  testing::TempDir folder;
  WrongApp app(folder.path(), WrongApp::Fault::problem_details);
  const SimResult run = RunAppCheck(folder.path(), VANTLE_EXAMPLES_DIR "/app-check.json");
  ASSERT_EQ(run.exit_code, kExitAppCheck) << run.Summary();
  const std::vector<std::string> failed = FailedExpectations(run);
  // The study reads the problem as accepted (a "status" member and the word
  // in the detail): the fill is lost without a word, so only the check
  // tells. The rest of the session goes as with a sound app.
  ASSERT_EQ(failed.size(), 2u) << Lines(failed);
  EXPECT_TRUE(Contains(failed[0],
                       "the answer to POST /v1/fills (SC:Sim1:3003:2), HTTP 422, is not "
                       "valid against answer.schema.json"))
      << failed[0];
  EXPECT_TRUE(Contains(failed[1],
                       "(3: a fill whose price is not a number, ...): answer 1 of 1: "
                       "expected POST /v1/fills answered \"invalid_fill\", got POST "
                       "/v1/fills (SC:Sim1:3003:2) answered {\"type\":\"about:blank\""))
      << failed[1];
  for (const std::string& line : failed) {
    EXPECT_TRUE(Contains(run.error_output, "vantle-sim: app check: " + line + "\n")) << line;
  }
  EXPECT_TRUE(Contains(run.error_output, "vantle-sim: app check: 2 of ")) << run.error_output;
  bool read_as_accepted = false;
  for (const std::string& text : run.MessageLog()) {
    read_as_accepted = read_as_accepted || Contains(text, "fill #2 accepted by Vantle");
  }
  EXPECT_TRUE(read_as_accepted);
}

TEST(AppCheckWrongApps, AnAppThatAnswersEmptyForEverStopsTheCheckAtTheFirstFill) {
  testing::TempDir folder;
  WrongApp app(folder.path(), WrongApp::Fault::empty);
  const SimResult run = RunAppCheck(folder.path(), VANTLE_EXAMPLES_DIR "/app-check.json");
  ASSERT_EQ(run.exit_code, kExitAppCheck) << run.Summary();
  const std::vector<std::string> failed = FailedExpectations(run);
  const std::vector<std::string> answers = LinesWith(failed, ", HTTP 204, is not JSON");
  // The same fill every 3 seconds, each answer empty, until the step's
  // 20 seconds are over.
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
  EXPECT_TRUE(Contains(failed.back(), "(until_idle): after 20000 ms the study is not done"))
      << failed.back();
  EXPECT_EQ(failed.size(), answers.size() + 4) << Lines(failed);  // and one for the extra answers
  // The check ends there: no later mark is reached.
  ASSERT_EQ(run.Named("mark").size(), 1u);
  EXPECT_EQ(run.Named("timeout").size(), 1u);
}

TEST(AppCheckWrongApps, AnAppThatTakesAResentFillAsNewFailsOnTheRestart) {
  testing::TempDir folder;
  WrongApp app(folder.path(), WrongApp::Fault::no_reconcile);
  const SimResult run = RunAppCheck(folder.path(), VANTLE_EXAMPLES_DIR "/app-check.json");
  ASSERT_EQ(run.exit_code, kExitAppCheck) << run.Summary();
  const std::vector<std::string> failed = FailedExpectations(run);
  ASSERT_EQ(failed.size(), 1u) << Lines(failed);
  EXPECT_TRUE(Contains(failed[0],
                       "answer 1 of 2: expected POST /v1/fills answered \"reconciled\", "
                       "got POST /v1/fills (SC:Sim1:3005:4) answered "
                       "{\"status\":\"accepted\"}"))
      << failed[0];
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
  WrongApp app(folder.path(), WrongApp::Fault::no_reconcile);
  const SimResult run =
      RunSim(ResentFillScenario(), folder.path(), "resent", {"--localappdata", folder.path()}, 60s);
  ASSERT_EQ(run.exit_code, kExitAppCheck) << run.Summary();
  const std::vector<std::string> failed = FailedExpectations(run);
  ASSERT_EQ(failed.size(), 1u) << Lines(failed);
  EXPECT_TRUE(Contains(failed[0],
                       "the answer to POST /v1/fills (SC:Sim1:7001:0): the app had taken "
                       "this fill before, so it answers reconciled, not \"accepted\""))
      << failed[0];
}

}  // namespace
}  // namespace vantle::e2e
