// The study end to end against an app that journals every other request
// but answers it with 204 and an empty body. vantle-sim hands such an
// answer over as a bridge should, as the short text "HTTP 204 with an empty
// body", which holds none of the study's words: the same fill (or a fresh
// snapshot) is sent again 3 seconds later, and the app reconciles it.
// Nothing answered with an empty body is ever taken as accepted. (A host
// that hands over the empty text itself makes the study wait for its
// time-out instead: the scripted scenario fill-times-out shows that.)
#include <gtest/gtest.h>

#include <map>

#include "refapp_harness.h"
#include "sim_harness.h"
#include "support/test_support.h"

namespace vantle::e2e {
namespace {

constexpr const char* kAccount = "Sim1";
constexpr const char* kEmptyBodyText = "HTTP 204 with an empty body";

TEST(StudyEmptyAnswers, AnEmptyBodyIsRetriedAndNeverAccepted) {
  testing::TempDir folder;
  RefAppProcess app(folder.path(), {"--empty-every", "2"});
  ASSERT_TRUE(app.ready()) << app.StderrText();

  // Three fills, then the long position they leave. The host clock runs 5
  // times faster than the wall clock: the 3-second retry takes 600 ms, and
  // each request has 3 s for its answer before the study gives up on it.
  std::vector<ChartFill> fills;
  Steps steps;
  steps.Price(18250.0).Call();
  for (int i = 0; i < 3; ++i) {
    fills.push_back(ChartFill{"NQM26", kAccount, "", 6001 + i, 1, 1, 18250.0 + i,
                              HostTimeAfterStart(1000 + i * 100)});
  }
  steps.Run(1000, 100);
  for (const ChartFill& fill : fills) steps.Fill(fill);
  steps.Position(3, 18251.0).UntilIdle(300'000, 100).Run(40'000, 100).State();
  const SimResult run = RunSim(LiveScenario(folder.path(), kAccount, "NQM26", 5, nullptr, steps),
                               folder.path(), "empty-answers", {}, 120s);
  ASSERT_EQ(run.exit_code, 0) << run.Summary();
  ASSERT_TRUE(run.Named("timeout").empty());

  // Each fill is journaled once, although each was sent until it had an
  // answer with a body.
  std::map<std::string, int> journaled;
  for (const json& entry : JournalLines(folder.path())) {
    if (entry.value("kind", "") == "fill") ++journaled[entry["body"].value("fill_id", "")];
  }
  for (size_t i = 0; i < fills.size(); ++i) {
    EXPECT_EQ(journaled[ExpectedFillId(fills[i], static_cast<int>(i))], 1) << i;
  }

  // After each empty answer: no "accepted", and the next request is the
  // same fill again (or a snapshot again).
  int empty_answers = 0;
  for (size_t i = 0; i < run.events.size(); ++i) {
    const OrderedJson& answer = run.events[i];
    if (answer["event"] != "http_answer" || answer["status"] != 204) continue;
    ++empty_answers;
    EXPECT_EQ(answer["text"], kEmptyBodyText);
    const OrderedJson* sent = nullptr;
    for (size_t j = i; j-- > 0 && sent == nullptr;) {
      if (run.events[j]["event"] == "post" && run.events[j]["started"] == true)
        sent = &run.events[j];
    }
    const OrderedJson* again = nullptr;
    for (size_t j = i + 1; j < run.events.size() && again == nullptr; ++j) {
      const OrderedJson& event = run.events[j];
      if (event["event"] == "message_log") {
        EXPECT_FALSE(Contains(event.value("text", ""), "accepted")) << event.dump();
      }
      if (event["event"] == "post" && event["started"] == true) again = &event;
    }
    ASSERT_NE(sent, nullptr);
    ASSERT_NE(again, nullptr) << "nothing was sent after the empty answer";
    EXPECT_EQ((*again)["url"], (*sent)["url"]);
    if (Contains((*sent)["url"].get<std::string>(), "/v1/fills")) {
      EXPECT_EQ((*again)["body"], (*sent)["body"]);
    }
  }
  EXPECT_GE(empty_answers, 2);

  // The study said why it sent them again.
  int retried = 0;
  for (const std::string& line : LogFileLines(folder.path())) {
    const std::string message = LogLineMessage(line).value_or("");
    retried += message.starts_with("Vantle: transient error") &&
               message.ends_with(std::string("; will retry. Response: ") + kEmptyBodyText);
  }
  EXPECT_EQ(retried, empty_answers);
  const OrderedJson& fields = run.EndFields();
  ASSERT_TRUE(fields.is_object()) << run.Summary();
  EXPECT_EQ(fields["fill_cursor"], fills.size());
  EXPECT_EQ(fields["request_in_flight"], 0);
  EXPECT_EQ(fields["last_answered_net"], 3);
}

}  // namespace
}  // namespace vantle::e2e
