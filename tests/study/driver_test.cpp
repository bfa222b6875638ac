// The order of work in one call: first-call initialisation, the binding
// check, one piece of outbound work per call, and disabled calls.
#include <gtest/gtest.h>

#include "study/inputs.h"
#include "support/forwarder_fixture.h"

namespace vantle::testing {
namespace {

using DriverTest = ForwarderTest;

TEST_F(DriverTest, FirstCallSetsTheCursorAndReportsInitialized) {
  struct Case {
    int existing;
    bool forward_existing;
    int cursor;
    const char* message;
  };
  const Case cases[] = {
      {5, false, 5,
       "Vantle: initialized on NQM26. Existing fills=5; forwarding from index 5 "
       "(forward-existing=No). Endpoint=(none: sidecar.json not found - is Vantle running?)"},
      {5, true, 0,
       "Vantle: initialized on NQM26. Existing fills=5; forwarding from index 0 "
       "(forward-existing=Yes). Endpoint=(none: sidecar.json not found - is Vantle running?)"},
      {0, false, 0,
       "Vantle: initialized on NQM26. Existing fills=0; forwarding from index 0 "
       "(forward-existing=No). Endpoint=(none: sidecar.json not found - is Vantle running?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    StudyHost host(os_);
    host.trade_account = "Sim1";
    host.chart_symbol = "NQM26";
    host.SetYesNo(kInputForwardExisting, c.forward_existing);
    for (int i = 0; i < c.existing; ++i) host.AddFill({.symbol = "NQM26", .account = "Sim1"});
    host.Call();
    EXPECT_EQ(host.Int(kFillCursor), c.cursor);
    EXPECT_EQ(host.Int(kInitialized), 1);
    EXPECT_EQ(host.Int(kInFlightFillIndex), -1);
    EXPECT_EQ(host.Int(kBindingHash), 0) << "the first call records no binding";
    EXPECT_EQ(host.message_log, std::vector<std::string>{c.message});
    EXPECT_TRUE(host.posts.empty()) << "the first call sends nothing";
  }
}

TEST_F(DriverTest, InitializedNamesBothSymbolsWhenTheyDifferAndTheEndpoint) {
  host_.trade_symbol = "NQM26.CME";
  host_.chart_symbol = "NQM26";
  host_.SetYesNo(kInputVerboseLogging, false);  // the message shows whatever Verbose says
  WriteDiscovery("http://127.0.0.1:9000", kToken);
  host_.Call();
  EXPECT_EQ(host_.message_log,
            std::vector<std::string>{"Vantle: initialized on NQM26.CME (chart symbol NQM26). "
                                     "Existing fills=0; forwarding from index 0 "
                                     "(forward-existing=No). Endpoint=http://127.0.0.1:9000"});
  EXPECT_EQ(LogMessages(), host_.message_log);
}

TEST_F(DriverTest, ExistingFillsAreSentOnePerCallInIndexOrder) {
  WriteDiscovery(kBaseUrl, kToken);
  host_.SetYesNo(kInputForwardExisting, true);
  for (int i = 0; i < 5; ++i) AddFill();
  host_.auto_answer = kAccepted;
  host_.Call();  // initialises only
  EXPECT_TRUE(host_.posts.empty());

  std::vector<int> sent;
  for (int call = 0; call < 12 && host_.Int(kFillCursor) < 5; ++call) {
    host_.Call();
    EXPECT_LE(host_.starts_in_last_call(), 1);
    if (host_.starts_in_last_call() == 1) sent.push_back(host_.Int(kInFlightFillIndex));
  }
  EXPECT_EQ(sent, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(host_.calls(), 1 + 10) << "a start and its answer take a call each";
  for (const Post& post : host_.posts) {
    EXPECT_NE(post.body.find("\"fill_id\":\"SC:Sim1:"), std::string::npos);
  }
}

TEST_F(DriverTest, NothingHappensWhileTheHostListsNoFills) {
  StartSession();
  host_.Int(kRequestInFlight) = 1;  // even an answer is not looked at
  host_.Answer(kAccepted);
  host_.Call(3);
  EXPECT_TRUE(host_.posts.empty());
  EXPECT_EQ(host_.Int(kRequestInFlight), 1);
  EXPECT_EQ(host_.Int(kBindingHash), 0);
}

TEST_F(DriverTest, DisabledCallsChangeNothingAndFillsGoOutAfterReEnabling) {
  StartSession();
  host_.SetYesNo(kInputEnabled, false);
  AddFill();
  AddFill();
  const std::vector<std::string> log_before = host_.message_log;
  host_.Call(5);
  EXPECT_TRUE(host_.posts.empty());
  EXPECT_EQ(host_.message_log, log_before);
  EXPECT_EQ(host_.Int(kFillCursor), 0);

  host_.SetYesNo(kInputEnabled, true);
  host_.auto_answer = kAccepted;
  host_.Call(4);
  ASSERT_EQ(host_.Started().size(), 2u);
  EXPECT_EQ(host_.Int(kFillCursor), 2);
}

TEST_F(DriverTest, BindingChangeRebaselinesAndForgetsTheRequestInFlight) {
  StartSession();
  for (int i = 0; i < 3; ++i) AddFill();
  host_.Call();  // records the binding, starts fill 0
  ASSERT_EQ(host_.Int(kRequestInFlight), 1);
  const int32_t first_hash = host_.Int(kBindingHash);
  EXPECT_EQ(static_cast<uint32_t>(first_hash), 3338889551u) << "djb2 of Sim1|NQM26";

  // Fields that the change clears, and some that it keeps.
  host_.Double(kRetryNotBefore) = 1.0;
  for (Key key : {kSnapshotAnswered, kPositionSeen, kHoldTracked, kHoldPartial, kExcursionPending,
                  kExcursionPartial, kSymbolMismatchReported}) {
    host_.Int(key) = 1;
  }
  host_.Int(kLastAnsweredNet) = 4;
  host_.Int(kPreviousNet) = 2;
  host_.Int(kProblemShown) = 1;
  host_.Double(kHoldHighPrice) = 101.0;

  host_.position = {2.0, 100.0};  // a hold that goes on across the change
  host_.last_trade_price = 100.0f;
  host_.trade_account = "Sim2";
  host_.Answer(kAccepted);  // a late answer to the forgotten request
  host_.Call();

  EXPECT_EQ(CountInMessageLog("Vantle: account/symbol binding changed to Sim2|NQM26; "
                              "re-baselining fill cursor to FillCount=3."),
            1);
  EXPECT_EQ(host_.Int(kFillCursor), 3);
  EXPECT_EQ(host_.Double(kRetryNotBefore), 0.0);
  for (Key key : {kSnapshotAnswered, kPositionSeen, kHoldTracked, kHoldPartial, kExcursionPending,
                  kExcursionPartial, kSymbolMismatchReported}) {
    EXPECT_EQ(host_.Int(key), 0) << key;
  }
  EXPECT_EQ(host_.Int(kLastAnsweredNet), 4);
  EXPECT_EQ(host_.Int(kPreviousNet), 2);
  EXPECT_EQ(host_.Int(kProblemShown), 1);
  EXPECT_EQ(host_.Int(kInFlightFillIndex), 0);
  EXPECT_EQ(host_.Double(kHoldHighPrice), 101.0);
  EXPECT_NE(host_.Int(kBindingHash), first_hash);
  EXPECT_EQ(host_.Int(kFillCursor), 3);
  // The answer was never read: the same call, with the gate open and no
  // fill left, sends a snapshot of the new binding instead.
  ASSERT_EQ(host_.Started().size(), 2u);
  EXPECT_TRUE(host_.posts.back().url.ends_with("/v1/position"));
  EXPECT_EQ(host_.Int(kRequestInFlight), 1);
  EXPECT_EQ(host_.Int(kInFlightIsPosition), 1);

  // Changing back is a change too.
  host_.trade_account = "Sim1";
  host_.Call();
  EXPECT_EQ(CountInMessageLog("Vantle: account/symbol binding changed to Sim1|NQM26; "
                              "re-baselining fill cursor to FillCount=3."),
            1);
}

// A host text with a line break cannot start a line of its own in the log
// file, which looks like one of the study's; the message log gets the text
// as it is.
TEST_F(DriverTest, AHostTextWithALineBreakStaysOnTheMessagesLineInTheLogFile) {
  StartSession();
  AddFill();
  host_.Call();
  host_.trade_account = "Sim1\n2026-03-15T14:30:05Z  Vantle: fill #7 accepted by Vantle.";
  host_.Call();
  const std::string message =
      "Vantle: account/symbol binding changed to Sim1\n2026-03-15T14:30:05Z  Vantle: fill #7 "
      "accepted by Vantle.|NQM26; re-baselining fill cursor to FillCount=1.";
  EXPECT_EQ(CountInMessageLog(message), 1);
  EXPECT_EQ(CountInLog("Vantle: account/symbol binding changed to Sim1\\n2026-03-15T14:30:05Z  "
                       "Vantle: fill #7 accepted by Vantle.|NQM26; re-baselining fill cursor to "
                       "FillCount=1."),
            1);
  EXPECT_EQ(CountInLog("Vantle: fill #7 accepted by Vantle."), 0);
}

TEST_F(DriverTest, ABindingChangeBeforeTheFirstFillIsNotReported) {
  StartSession();
  host_.trade_account = "Sim9";
  host_.chart_symbol = "ESU25";
  AddFill();
  host_.Call();
  for (const std::string& message : host_.message_log) {
    EXPECT_EQ(message.find("binding changed"), std::string::npos) << message;
  }
  EXPECT_EQ(host_.Started().size(), 1u);
}

// A host that reports a negative fill count lists no fills: also in the
// first call's initialisation, which must not put the cursor below 0.
TEST_F(DriverTest, ANegativeFillCountCountsAsNoFills) {
  WriteDiscovery(kBaseUrl, kToken);
  host_.SetYesNo(kInputForwardExisting, false);
  const auto fill_count = host_.Record()->fill_count;
  host_.Record()->fill_count = [](vantle_host*) -> int32_t { return -3; };
  host_.auto_answer = kAccepted;
  host_.Call(5);
  EXPECT_EQ(host_.message_log.front(),
            "Vantle: initialized on NQM26. Existing fills=0; forwarding from index 0 "
            "(forward-existing=No). Endpoint=http://127.0.0.1:8765");
  EXPECT_EQ(host_.Int(kFillCursor), 0);
  EXPECT_TRUE(host_.posts.empty()) << "no fills: no fill, no snapshot";
  EXPECT_EQ(host_.message_log.size(), 1u);

  // Once the host lists fills again, the first one is forwarded.
  host_.Record()->fill_count = fill_count;
  AddFill();
  host_.Call();
  ASSERT_EQ(host_.posts.size(), 1u);
  EXPECT_TRUE(host_.posts[0].url.ends_with("/v1/fills"));
}

TEST_F(DriverTest, AFillCountBelowTheCursorFindsThePlaceAgain) {
  StartSession();
  for (int i = 0; i < 3; ++i) AddFill();
  host_.auto_answer = kAccepted;
  host_.Call(6);
  ASSERT_EQ(host_.Int(kFillCursor), 3);
  const size_t posts = host_.posts.size();
  host_.fills.erase(host_.fills.begin(), host_.fills.begin() + 2);  // the last fill stays
  host_.Call();
  EXPECT_EQ(host_.Int(kFillCursor), 1) << "right after the last settled fill, where it is now";
  ASSERT_EQ(host_.posts.size(), posts + 1);
  EXPECT_TRUE(host_.posts.back().url.ends_with("/v1/position")) << "no fill is sent again";
  AddFill();
  host_.Call(2);
  EXPECT_TRUE(host_.posts.back().url.ends_with("/v1/fills")) << "a new fill goes";
}

}  // namespace
}  // namespace vantle::testing
