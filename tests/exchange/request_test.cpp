// Starting requests through the host and handling their answers: URL,
// headers, the time-out, the retry gate, the messages and their routes.
#include "exchange/request.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "study/forwarder_state.h"
#include "study/inputs.h"
#include "support/forwarder_fixture.h"

namespace vantle::testing {
namespace {

// The text after "Response: " is the answer itself, so this message fits a test that answers fill
// #0 with exactly "<html>503</html>". Other answers need their own expected string.
constexpr const char* kTransientFill =
    "Vantle: transient error sending fill #0; will retry. Response: <html>503</html>";
constexpr const char* kUnauthorized =
    "Vantle: 401 unauthorized (token rejected). Re-reading sidecar.json and retrying. If this "
    "persists, restart Vantle or set the Token input.";
constexpr const char* kTimedOut =
    "Vantle: request timed out with no response (server down?); will retry.";
constexpr const char* kNoToken =
    "Vantle: no token found (sidecar.json missing and no Token override). Is the Vantle app "
    "running? Not sending this fill yet.";
constexpr const char* kRestored = "Vantle: connection restored.";

// The fixture adds one shortcut for tests that begin with a request already waiting for its
// answer. Tests that need another order of set-up, or a fresh host per case, build it by hand.
class RequestTest : public ForwarderTest {
 protected:
  // Starts the request of fill 0.
  void StartFill() {
    // The session has to start before the fill is added: a fill that the host lists at
    // initialisation is skipped unless the input for forwarding existing fills is on, and then no
    // request would start.
    StartSession();
    AddFill();
    host_.Call();
    // A failed ASSERT leaves this helper but not the test that called it, so the test would go on
    // without a request in flight.
    ASSERT_EQ(host_.Int(kRequestInFlight), 1);
  }
};

TEST_F(RequestTest, AForwardedFillHasTheExactUrlHeadersAndBody) {
  WriteDiscovery("http://127.0.0.1:8765", kToken);
  // The offset shows in the expected body: 10:30:05.123 host time minus (-240) minutes becomes
  // 14:30:05.123Z.
  host_.utc_offset_minutes = -240;  // host time is UTC-4
  // The fills are listed before the first call, so without this input the initialisation would
  // pass over them and nothing would be posted.
  host_.SetYesNo(kInputForwardExisting, true);
  // Seven fills with side 0 push the real one to index 7. That index then appears in three places:
  // at the end of the fill_id, in the message and in the stored in-flight index.
  for (int i = 0; i < 7; ++i) host_.AddFill({.symbol = "NQM26", .account = "Sim1", .side = 0});
  host_.AddFill({.symbol = "NQM26",
                 .account = "Sim1",
                 .order_number = 1234,
                 .side = 1,
                 .time = HostTime(2026, 3, 15, 10, 30, 5, 123),
                 .quantity = 2,
                 .price = 21543.25});
  host_.Call(9);  // initialise, skip fills 0..6 (side undefined), send fill 7

  ASSERT_EQ(host_.posts.size(), 1u);
  const Post& post = host_.posts[0];
  EXPECT_EQ(post.url, "http://127.0.0.1:8765/v1/fills");
  EXPECT_EQ(post.header_count, 3);
  EXPECT_EQ(post.headers, (std::vector<Header>{{"Authorization", std::string("Bearer ") + kToken},
                                               {"Content-Type", "application/json"},
                                               {"X-Vantle-Sidecar", "sierra/1.5.0"}}));
  EXPECT_EQ(post.body,
            R"({"fill_id":"SC:Sim1:1234:7","instrument":"NQ 06-26","account":"Sim1","side":"buy",)"
            R"("size":2,"price":21543.25,"timestamp":"2026-03-15T14:30:05.123Z"})");
  EXPECT_EQ(host_.Int(kInFlightFillIndex), 7);
  EXPECT_EQ(host_.Int(kInFlightIsPosition), 0);
  EXPECT_EQ(host_.message_log.back(),
            "Vantle: forwarding fill #7  NQ 06-26 buy 2 @ 21543.25  (ts=2026-03-15T14:30:05.123Z)");
}

TEST_F(RequestTest, ABaseUrlEndingInASlashIsUsedUnchanged) {
  StartSession();
  // The override is set after initialisation and still decides the URL, so the base URL is taken
  // when a request starts and not once per session.
  host_.SetText(kInputBaseUrlOverride, "http://127.0.0.1:9/");
  AddFill();
  host_.Call();
  ASSERT_EQ(host_.posts.size(), 1u);
  EXPECT_EQ(host_.posts[0].url, "http://127.0.0.1:9//v1/fills");
}

// The answers fall into two groups. Accepted, reconciled and invalid finish the fill and move the
// cursor from 0 to 1; unauthorized and unrecognised text leave it at 0 and close the gate, so the
// same fill is tried again.
TEST_F(RequestTest, EachAnswerMovesTheCursorAndTheGateAsItSays) {
  struct Case {
    const char* answer;
    int cursor;  // after the answer
    bool gate_closed;
    const char* message;  // the message of the answer (last in the log file)
  };
  const Case cases[] = {
      {R"({"status":"accepted"})", 1, false, "Vantle: fill #0 accepted by Vantle."},
      {R"({"status":"reconciled"})", 1, false, "Vantle: fill #0 accepted by Vantle."},
      {R"({"status":"invalid_fill","detail":"x"})", 1, false,
       R"(Vantle: fill #0 rejected as invalid; skipping it. Response: {"status":"invalid_fill","detail":"x"})"},
      {R"({"error":"unauthorized"})", 0, true, kUnauthorized},
      {"<html>503</html>", 0, true, kTransientFill},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // A new host per case gives a cursor of 0 and an open gate. The log file lies in the shared
    // directory and keeps growing, which is why the check below reads its last message.
    StudyHost host(os_);
    host.trade_account = "Sim1";
    host.chart_symbol = "NQM26";
    WriteDiscovery(kBaseUrl, kToken);
    // This call initialises while the fill list is still empty, so the fill added next counts as
    // new.
    host.Call();
    host.AddFill({.symbol = "NQM26", .account = "Sim1", .side = 1, .quantity = 1, .price = 1});
    host.Call();
    host.Answer(c.answer);
    host.Call();
    EXPECT_EQ(host.Int(kRequestInFlight), 0);
    EXPECT_EQ(host.Int(kFillCursor), c.cursor);
    EXPECT_EQ(host.Double(kRetryNotBefore) > 0.0, c.gate_closed);
    EXPECT_EQ(LogMessages().back(), c.message);
    EXPECT_EQ(host.ResponseText(), c.answer) << "the answer stays until the next start";
    if (c.gate_closed) {
      // The gate is a day count, so the difference is multiplied by 86400 to get seconds. Near day
      // 46,096 neighbouring doubles lie about 0.63 microseconds apart, so an exact comparison with
      // 3.0 could fail and the tolerance is one microsecond.
      EXPECT_NEAR((host.Double(kRetryNotBefore) - DayCount(host.now)) * 86400.0, 3.0, 1e-6);
    }
  }
}

// Two outputs are compared: the log file gets the problem at every attempt, the host's message log
// just the first time. The shown flag that holds back the repeats is cleared by an accepted
// answer, not by an invalid one.
TEST_F(RequestTest, ProblemsReachTheMessageLogOnceUntilTheConnectionIsRestored) {
  StartFill();
  for (int attempt = 0; attempt < 3; ++attempt) {
    host_.Answer("<html>503</html>");
    host_.Call();  // the answer
    host_.AdvanceMs(3001);
    host_.Call();  // the retry
    // The third round also ends with a request in flight, which the invalid answer after the loop
    // needs.
    ASSERT_EQ(host_.Int(kRequestInFlight), 1);
  }
  EXPECT_EQ(CountInMessageLog(kTransientFill), 1);
  EXPECT_EQ(CountInLog(kTransientFill), 3);
  EXPECT_EQ(host_.Int(kProblemShown), 1);

  host_.Answer(R"({"status":"invalid_fill"})");
  host_.Call();
  EXPECT_EQ(host_.Int(kProblemShown), 1) << "an invalid answer restores nothing";
  EXPECT_EQ(CountInLog(kRestored), 0);

  // The invalid answer has finished fill 0, so a second fill is needed to have something that can
  // be accepted.
  AddFill();
  host_.Call();
  host_.Answer(kAccepted);
  host_.Call();
  EXPECT_EQ(host_.Int(kProblemShown), 0);
  EXPECT_EQ(CountInMessageLog(kRestored), 1);
  EXPECT_EQ(host_.message_log.back(), kRestored) << "after the accepted message";
}

// The limit is strict: an elapsed time of 15.0 s still waits, 15.000001 s gives up. Giving up
// closes the same three-second gate as a bad answer and leaves the cursor on the fill.
TEST_F(RequestTest, TimesOutOnlyAfterMoreThanFifteenSeconds) {
  StartFill();
  // Day counts near day 0 are fine enough for an elapsed time that
  // computes to exactly 15.0 seconds.
  host_.now = 15'000'000;                                                    // 1899-12-30 00:00:15
  host_.Double(kRequestSentAt) = std::numeric_limits<double>::denorm_min();  // just above 0
  // Checks the set-up itself: if rounding made the elapsed time anything but 15.0, the next
  // expectation would no longer test the boundary.
  ASSERT_EQ((DayCount(host_.now) - host_.Double(kRequestSentAt)) * 86400.0, 15.0);
  host_.Call();
  EXPECT_EQ(host_.Int(kRequestInFlight), 1) << "exactly 15.0 s has not timed out";

  host_.now += 1;  // one microsecond more
  host_.Call();
  EXPECT_EQ(host_.Int(kRequestInFlight), 0);
  EXPECT_EQ(LogMessages().back(), kTimedOut);
  EXPECT_EQ(host_.Int(kFillCursor), 0);

  // 2999 ms falls short of the three seconds; the 2 ms added below make 3001, just past them.
  host_.AdvanceMs(2999);
  host_.Call();
  EXPECT_EQ(host_.Started().size(), 1u) << "the gate is still closed";
  host_.AdvanceMs(2);
  host_.Call();
  EXPECT_EQ(host_.Started().size(), 2u) << "the same fill again";
  // Equal bodies mean an equal fill_id, so the receiver can recognise the repeat as the same fill.
  EXPECT_EQ(host_.Started()[1].body, host_.Started()[0].body);
}

TEST_F(RequestTest, TheRetryGateOpensAtEquality) {
  StartFill();
  host_.Answer("<html>503</html>");
  host_.Call();
  // The gate is set by hand to the current day count. Advancing the clock by 3000 ms might miss
  // equality through rounding, which is also why other tests advance by 3001.
  host_.Double(kRetryNotBefore) = DayCount(host_.now);
  host_.Call();
  EXPECT_EQ(host_.Started().size(), 2u);
}

TEST_F(RequestTest, UnauthorizedRereadsTheTokenFromTheRewrittenDiscoveryFile) {
  StartFill();
  host_.Answer(R"({"error":"unauthorized"})");
  host_.Call();
  // The file is rewritten after the unauthorized answer was handled, so the new token can reach
  // the retry only if the file is read again when that request starts.
  WriteDiscovery(kBaseUrl, "tok-SECRET-new-token");
  host_.AdvanceMs(3001);
  host_.Call();
  const std::vector<Post> started = host_.Started();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0].headers[0].value, std::string("Bearer ") + kToken);
  EXPECT_EQ(started[1].headers[0].value, "Bearer tok-SECRET-new-token");
  EXPECT_EQ(host_.ResponseText(), "") << "emptied by the new start";
  EXPECT_EQ(LogText().find("tok-SECRET-new-token"), std::string::npos);
}

TEST_F(RequestTest, NoTokenOrARefusedStartRetriesTheSameFillEveryThreeSeconds) {
  // This fill is there before initialisation, so it is passed over and the cursor starts at 1. The
  // attempts below therefore concern fill #1.
  AddFill();
  host_.Call();  // initialise with no discovery file: the existing fill is not sent
  AddFill();
  for (int i = 0; i < 3; ++i) {
    host_.Call();
    // Going 1 ms past the three-second gate makes every pass of the loop a new attempt; without it
    // the second and third calls would do nothing.
    host_.AdvanceMs(3001);
  }
  EXPECT_TRUE(host_.posts.empty());
  EXPECT_EQ(CountInMessageLog(kNoToken), 1);
  EXPECT_EQ(CountInLog(kNoToken), 3);
  EXPECT_EQ(CountInLog("Vantle: forwarding fill #1  NQ 06-26 buy 1 @ 21543.25  "
                       "(ts=2026-03-15T14:30:00.000Z)"),
            3)
      << "every attempt examines the fill again";
  // A missing token does not use up the fill: the cursor stays on it until a request can be
  // started and answered.
  EXPECT_EQ(host_.Int(kFillCursor), 1);

  WriteDiscovery(kBaseUrl, kToken);
  host_.refuse_starts = true;
  host_.Call();
  // The host records a refused start in posts too, while Started() leaves it out. So one post here
  // shows that the start was attempted, and the in-flight flag shows that it failed.
  EXPECT_EQ(host_.posts.size(), 1u);
  EXPECT_EQ(host_.Int(kRequestInFlight), 0);
  EXPECT_EQ(
      LogMessages().back(),
      "Vantle: failed to start HTTP POST (a prior request may still be in flight). Will retry.");
  host_.refuse_starts = false;
  host_.AdvanceMs(1000);
  host_.Call();
  EXPECT_EQ(host_.posts.size(), 1u) << "the gate is closed for 3 seconds";
  // 1000 ms plus 2001 ms is 3001 ms since the refusal, so the gate has opened.
  host_.AdvanceMs(2001);
  host_.Call();
  EXPECT_EQ(host_.Started().size(), 1u);
}

// Carriage return, line feed, tab and the byte 0x7f are covered, in the token, in the base URL and
// in both at once. The message names whichever part is affected but does not quote its value.
TEST_F(RequestTest, ATokenOrBaseUrlWithControlBytesIsNeverSent) {
  struct Case {
    const char* base_url;
    const char* token;
    const char* message;
  };
  const Case cases[] = {
      {kBaseUrl, "tok-SECRET-4f9a\r\nX-Evil: 1",
       "Vantle: token contains control characters (check sidecar.json and the Token and Base URL "
       "overrides). Not sending this fill yet."},
      {"http://127.0.0.1:8765\n", kToken,
       "Vantle: base URL contains control characters (check sidecar.json and the Token and Base URL "
       "overrides). Not sending this fill yet."},
      {"http://a\x7f", "tok-SECRET-4f9a\t",
       "Vantle: token and base URL contain control characters (check sidecar.json and the Token and "
       "Base URL overrides). Not sending this fill yet."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    StudyHost host(os_);
    host.trade_account = "Sim1";
    host.chart_symbol = "NQM26";
    host.Call();
    host.AddFill({.symbol = "NQM26", .account = "Sim1", .side = 1, .quantity = 1, .price = 1});
    host.SetText(kInputBaseUrlOverride, c.base_url);
    host.SetText(kInputTokenOverride, c.token);
    host.Call();
    // An empty posts list is stronger than an empty Started(): the host was not even asked to
    // start the request.
    EXPECT_TRUE(host.posts.empty());
    EXPECT_EQ(host.message_log.back(), c.message);
    EXPECT_GT(host.Double(kRetryNotBefore), 0.0);
    EXPECT_EQ(host.Int(kProblemShown), 1);
    // Mended at the next attempt.
    host.SetText(kInputBaseUrlOverride, kBaseUrl);
    host.SetText(kInputTokenOverride, kToken);
    // The failed check closes the retry gate like other problems, so corrected inputs take effect
    // after three seconds and not at the next call.
    host.AdvanceMs(3001);
    host.Call();
    EXPECT_EQ(host.Started().size(), 1u);
  }
}

// An answer carries no mark of the request it belongs to, so it counts for whichever one is in
// flight. Here both requests carry fill 0, and "reconciled" moves the cursor just as "accepted"
// does.
TEST_F(RequestTest, ALateAnswerAfterANewStartIsTakenForTheNewRequest) {
  StartFill();
  host_.AdvanceMs(15001);
  host_.Call();  // time-out
  host_.AdvanceMs(3001);
  host_.Call();  // sent again
  host_.Answer(R"({"status":"reconciled"})");
  host_.Call();
  EXPECT_EQ(host_.Int(kFillCursor), 1);
  // The time-out had set the flag, so this answer also brings the restored message.
  EXPECT_EQ(host_.Int(kProblemShown), 0);
  EXPECT_EQ(CountInMessageLog(kRestored), 1);
}

}  // namespace
}  // namespace vantle::testing

namespace vantle::testing {
namespace {

TEST_F(RequestTest, AnAnswerThatEchoesTheTokenIsQuotedWithoutIt) {
  StartFill();
  host_.Answer(std::string("<html>502 from proxy: Authorization: Bearer ") + kToken + "</html>");
  host_.Call();
  EXPECT_EQ(host_.message_log.back(),
            "Vantle: transient error sending fill #0; will retry. Response: <html>502 from proxy: "
            "Authorization: Bearer ***</html>");
  host_.AdvanceMs(3001);
  host_.Call();
  // The second answer goes through the invalid-fill message, so both ways of quoting an answer are
  // covered. This message reaches the message log although a problem is already shown.
  host_.Answer(std::string(R"({"status":"invalid_fill","detail":")") + kToken + "\"}");
  host_.Call();
  EXPECT_EQ(
      host_.message_log.back(),
      R"(Vantle: fill #0 rejected as invalid; skipping it. Response: {"status":"invalid_fill","detail":"***"})");
}

// With the Token override in use the discovery file's token is a secret
// too: an app that rejects the override may name the token it expects.
TEST_F(RequestTest, AnAnswerThatNamesTheOtherTokenIsQuotedWithoutIt) {
  // Set before the request starts, so that the override is the token sent while the discovery file
  // still holds the other one.
  host_.SetText(kInputTokenOverride, "tok-override-77");
  StartFill();
  ASSERT_EQ(host_.posts.back().headers[0].value, "Bearer tok-override-77");
  // The error text is not exactly "unauthorized", so the answer is treated as transient and
  // quoted, which the unauthorized message would not do.
  host_.Answer(std::string(R"({"error":"token rejected, expected )") + kToken + R"("})");
  host_.Call();
  EXPECT_EQ(
      host_.message_log.back(),
      R"(Vantle: transient error sending fill #0; will retry. Response: {"error":"token rejected, expected ***"})");
}

// Start of the mark that ends a shortened quotation; the full length of the answer and " bytes)"
// follow it.
constexpr const char* kCut = " \xE2\x80\xA6 (";

// The token sent with the request is hidden in the quoted answer whatever
// became of the discovery file or the inputs while the request was in
// flight; the other known tokens stay hidden too.
TEST_F(RequestTest, TheSentTokenIsHiddenAfterTheTokenChangedUnderTheRequest) {
  // Each change is made between the start of the request and its answer, when looking up the
  // current token would no longer find the one that was sent.
  enum class Change { rotate_file_token, remove_file, edit_override, clear_override };
  struct Case {
    const char* what;
    const char* override_sent;  // the Token override when the fill is sent ("": the file's token)
    Change change;
    const char* sent;
  };
  const Case cases[] = {
      {"the app rotated its token", "", Change::rotate_file_token, "OLD-1"},
      {"the discovery file was removed", "", Change::remove_file, "OLD-1"},
      {"the Token override was edited", "ovr-OLD-77", Change::edit_override, "ovr-OLD-77"},
      {"the Token override was cleared", "ovr-OLD-77", Change::clear_override, "ovr-OLD-77"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sent = c.sent;
    // The three answers show the token after "Bearer", after "bearer" in lower case inside an
    // invalid-fill answer, and with no such word before it. Hiding must therefore look for the
    // token itself.
    for (const std::string& answer : std::vector<std::string>{
             "<html>503; request had Authorization: Bearer " + sent + "</html>",
             R"({"status":"invalid_fill","detail":"authorization: bearer )" + sent + "\"}",
             "token " + sent + " is not the one"}) {
      StudyHost host(os_);
      host.trade_account = "Sim1";
      host.chart_symbol = "NQM26";
      host.SetText(kInputTokenOverride, c.override_sent);
      // Written anew in every round, because the round before may have rotated the token or
      // removed the file.
      WriteDiscovery(kBaseUrl, "OLD-1");
      host.Call();
      host.AddFill({.symbol = "NQM26", .account = "Sim1", .side = 1, .quantity = 1, .price = 1});
      host.Call();
      ASSERT_EQ(host.posts.back().headers[0].value, "Bearer " + sent);
      switch (c.change) {
        case Change::rotate_file_token: WriteDiscovery(kBaseUrl, "NEW-2"); break;
        case Change::remove_file:
          std::filesystem::remove(std::filesystem::path(DiscoveryFileIn(dir_.path())));
          break;
        case Change::edit_override: host.SetText(kInputTokenOverride, "ovr-NEW-88"); break;
        case Change::clear_override: host.SetText(kInputTokenOverride, ""); break;
      }
      host.Answer(answer);
      host.Call();
      ASSERT_FALSE(host.message_log.empty());
      const std::string& shown = host.message_log.back();
      EXPECT_NE(shown.find("Response: "), std::string::npos) << shown;
      EXPECT_EQ(shown.find(sent), std::string::npos) << shown;
      EXPECT_EQ(LogText().find(sent), std::string::npos);
      EXPECT_EQ(LogMessages().back(), shown) << "the message log and the file get the same text";
      // Removing the log file gives the next round a log of its own, so a token found there can
      // come from that round alone.
      std::filesystem::remove(std::filesystem::path(LogFileIn(dir_.path())));
    }
  }
}

TEST_F(RequestTest, WithBothOverridesFilledQuotingAnAnswerDoesNotReadTheDiscoveryFile) {
  host_.SetText(kInputBaseUrlOverride, kBaseUrl);
  host_.SetText(kInputTokenOverride, "ovr-token-1");
  StartFill();
  // Starting the session and the request may read files too; the counter is reset here to cover
  // just the handling of the answer.
  os_.file_reads = 0;
  host_.Answer("<html>503 for Bearer ovr-token-1</html>");
  host_.Call();
  EXPECT_EQ(os_.file_reads, 0);
  EXPECT_EQ(
      LogMessages().back(),
      "Vantle: transient error sending fill #0; will retry. Response: <html>503 for Bearer ***</html>");

  // With an override blank the file's token of this moment is hidden too.
  host_.SetText(kInputBaseUrlOverride, "");
  host_.AdvanceMs(3001);
  host_.Call();
  // The retry itself needed the file for its base URL, so the counter is reset again. The single
  // read expected below belongs to quoting the answer.
  os_.file_reads = 0;
  host_.Answer(std::string(R"({"status":"invalid_fill","detail":"expected )") + kToken + "\"}");
  host_.Call();
  EXPECT_EQ(os_.file_reads, 1);
  EXPECT_EQ(
      LogMessages().back(),
      R"(Vantle: fill #0 rejected as invalid; skipping it. Response: {"status":"invalid_fill","detail":"expected ***"})");
}

// Line breaks in an answer are written as visible escapes, so one message stays one line. Long
// answers are cut for the message only, not for the decision about the fill.
TEST_F(RequestTest, AQuotedAnswerCannotStartALineOfItsOwnNorFillTheDisk) {
  StartFill();
  const std::string forged =
      "<html>down</html>\r\n2026-03-15T14:30:05Z  Vantle: fill #0 accepted by Vantle.";
  host_.Answer(forged);
  host_.Call();
  const std::string expected =
      "Vantle: transient error sending fill #0; will retry. Response: <html>down</html>\\r\\n"
      "2026-03-15T14:30:05Z  Vantle: fill #0 accepted by Vantle.";
  EXPECT_EQ(host_.message_log.back(), expected);
  EXPECT_EQ(LogMessages().back(), expected);
  // The text does occur in the log, but inside the quoted answer. The count is 0 because no
  // message consists of it.
  EXPECT_EQ(CountInLog("Vantle: fill #0 accepted by Vantle."), 0);

  // A mebibyte of error page, every retry: 512 bytes of it each time.
  std::string page = "<html>" + std::string(1 << 20, 'e') + "</html>";
  for (int attempt = 0; attempt < 3; ++attempt) {
    host_.AdvanceMs(3001);
    host_.Call();
    host_.Answer(page);
    host_.Call();
    // "<html>" is 6 bytes and 506 letters make 512. The length shown is that of the whole page: 6
    // + 1,048,576 + 7 = 1,048,589 bytes.
    EXPECT_EQ(LogMessages().back(),
              "Vantle: transient error sending fill #0; will retry. Response: <html>" +
                  std::string(506, 'e') + kCut + std::to_string(page.size()) + " bytes)");
  }
  EXPECT_LT(LogText().size(), 4000u);

  // The classification still reads the whole answer.
  host_.AdvanceMs(3001);
  host_.Call();
  // The 2000 spaces put the status well past the 512 bytes that are quoted, so a classification of
  // the shortened text would miss it and leave the cursor at 0.
  host_.Answer(std::string(2000, ' ') + R"({"status":"accepted"})");
  host_.Call();
  EXPECT_EQ(host_.Int(kFillCursor), 1);
}

// A scripted run: the host records the requests and sends none. The
// warning comes once per base URL that sends the token in clear text to
// another machine, and the requests go all the same.
TEST_F(RequestTest, ATokenInClearTextToAnotherMachineIsWarnedOfOncePerBaseUrl) {
  static constexpr const char* kLongUrl =
      "http://192.0.2.10:8765/a/base/url/of/well/over/eighty/eight/bytes/that/no/persistent/"
      "value/holds/whole";
  const auto warning = [](const std::string& url) {
    return "Vantle: the token goes unencrypted to " + url +
           " (plain http:// to another machine): anyone on the network in between can read it. "
           "Use https:// or an address on this machine. Sending anyway.";
  };
  WriteDiscovery("http://192.0.2.10:8765", kToken);
  host_.Call();
  host_.auto_answer = kAccepted;
  // Three fills per base URL tell a warning given once from one given with every request.
  const auto send_fills = [&](int count) {
    for (int i = 0; i < count; ++i) {
      AddFill();
      host_.Call(2);  // sent, accepted
    }
  };
  send_fills(3);
  host_.AdvanceMs(3001);
  host_.Call(2);  // the position snapshot
  EXPECT_EQ(CountInMessageLog(warning("http://192.0.2.10:8765")), 1);
  EXPECT_EQ(CountInLog(warning("http://192.0.2.10:8765")), 1);

  // The number is the count of warnings expected over three fills. The order matters: the first
  // address returns after two others, which shows that a change of base URL in between does not
  // bring its warning back.
  const std::pair<const char*, int> later[] = {
      {"https://192.0.2.10:8765", 0},  // encrypted
      {"http://localhost:8765", 0},    // this machine
      {"http://192.0.2.10:8765", 0},   // warned of already
      {"HTTP:/192.0.2.10:8765", 1},    // one slash, read as the same machine
      {kLongUrl, 1},                   // longer than its bytes are kept: once all the same
      {"http://192.0.2.77", 1},        // another machine
  };
  for (const auto& [url, warnings] : later) {
    WriteDiscovery(url, kToken);
    // Messages before this mark belong to earlier base URLs and must not be counted again.
    const size_t before = host_.message_log.size();
    send_fills(3);
    int found = 0;
    for (size_t m = before; m < host_.message_log.size(); ++m) {
      found += host_.message_log[m] == warning(url) ? 1 : 0;
    }
    EXPECT_EQ(found, warnings) << url;
  }
  // Three fills and one position snapshot, then six base URLs with three fills each: 3 + 1 + 18 =
  // 22.
  ASSERT_EQ(host_.Started().size(), 22u) << "every request went";
  EXPECT_EQ(host_.Started().back().url, "http://192.0.2.77/v1/fills");
}

TEST_F(RequestTest, TheClearTextWarningShowsNoToken) {
  // The token in the Base URL override: from the Token override, or from
  // the discovery file when the Token override is blank.
  for (const bool token_override : {true, false}) {
    SCOPED_TRACE(token_override);
    MemoryHost& host = host_;
    // Both rounds use the same Base URL, which is warned of once, so the second needs the stored
    // values reset. With the fill list emptied as well, the fill added after the first call is
    // again a new one.
    host.ResetPersistent();
    host.fills.clear();
    WriteDiscovery("http://127.0.0.1:8765", kToken);
    host.SetText(kInputBaseUrlOverride, std::string("http://192.0.2.10:8765/k=") + kToken);
    host.SetText(kInputTokenOverride, token_override ? kToken : "");
    host.Call();
    AddFill();
    host.Call();
    EXPECT_EQ(host.message_log.back(),
              "Vantle: the token goes unencrypted to http://192.0.2.10:8765/k=*** (plain http:// "
              "to another machine): anyone on the network in between can read it. Use https:// "
              "or an address on this machine. Sending anyway.");
  }
  // The requests of both rounds stay recorded across the reset: one per round, sent in spite of
  // the warning.
  EXPECT_EQ(host_.Started().size(), 2u);
}

}  // namespace
}  // namespace vantle::testing
