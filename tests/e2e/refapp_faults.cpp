// The injected faults: 503 pages, empty answers, answers held back, token
// changes and outages with a move to a new port.
#include <gtest/gtest.h>

#include <thread>

#include "refapp_harness.h"
#include "support/test_support.h"

namespace vantle::e2e {
namespace {

constexpr const char* kToken = "fault-token";
constexpr const char* kAccepted = R"({"status":"accepted"})";

// Puts the token first: With({"--fail-every", "3"}) gives --token fault-token --fail-every 3.
std::vector<std::string> With(std::vector<std::string> faults) {
  faults.insert(faults.begin(), {"--token", kToken});
  return faults;
}

// Gives -1 for an answer without a count, such as the 401 body, so a refused request cannot pass
// for an empty list.
int FillCount(const std::string& base_url, const std::string& token) {
  const json list = json::parse(Get(base_url, "/v1/fills", Bearer(token)).body, nullptr, false);
  return list.is_object() ? list.value("count", -1) : -1;
}

TEST(RefAppFaults, AnswersEveryNthPostWithAnHtmlPage) {
  testing::TempDir folder;
  RefAppProcess app(folder.path(), With({"--fail-every", "3"}));
  ASSERT_TRUE(app.ready()) << app.StderrText();
  std::vector<int> statuses;
  // Counts from 1 like the app's own request number, so posts 3 and 6 are the ones to fail.
  for (int i = 1; i <= 6; ++i) {
    // Appended, not "F" + std::to_string(i): GCC 12 at -O3 reports a false
    // -Wrestrict for a text inserted at the front of a temporary string.
    const std::string id = std::string("F").append(std::to_string(i));
    const Reply reply = Post(app.base_url(), "/v1/fills", Bearer(kToken), FillBody(id));
    statuses.push_back(reply.status);
    // The list requests made in between must not move this number, or the faults would hit other
    // posts.
    EXPECT_EQ(reply.request_number, std::to_string(i));
    if (reply.status == 503) {
      // Compares the first nine characters only, as a charset may follow the type.
      EXPECT_EQ(reply.content_type.substr(0, 9), "text/html");
      EXPECT_NE(reply.body.find("<html>"), std::string::npos);
      EXPECT_FALSE(HasVerdictWords(reply.body)) << reply.body;
    }
    // Inspection does not count and is never faulted.
    EXPECT_GE(FillCount(app.base_url(), kToken), 0);
  }
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 503, 200, 200, 503}));
  // The refused fill was not journaled: sent again, it is new.
  EXPECT_EQ(FillCount(app.base_url(), kToken), 4);
  // This is post 7, which is not a multiple of 3, so it gets a normal answer.
  EXPECT_EQ(Post(app.base_url(), "/v1/fills", Bearer(kToken), FillBody("F3")).body, kAccepted);
}

TEST(RefAppFaults, JournalsAFillAnsweredWithAnEmptyBodySoThatItsRepeatIsReconciled) {
  testing::TempDir folder;
  RefAppProcess app(folder.path(), With({"--empty-every", "2"}));
  ASSERT_TRUE(app.ready()) << app.StderrText();
  EXPECT_EQ(Post(app.base_url(), "/v1/fills", Bearer(kToken), FillBody("E1")).body, kAccepted);
  const Reply empty = Post(app.base_url(), "/v1/fills", Bearer(kToken), FillBody("E2"));
  // The fault empties the answer only. The fill is already recorded, which the count of 2 below
  // confirms.
  EXPECT_EQ(empty.status, 204);
  EXPECT_EQ(empty.body, "");
  EXPECT_EQ(FillCount(app.base_url(), kToken), 2);
  // The repeat is post 3 and so is not emptied itself. "reconciled" tells the sender that the fill
  // behind the empty answer had arrived.
  EXPECT_EQ(Post(app.base_url(), "/v1/fills", Bearer(kToken), FillBody("E2")).body,
            R"({"status":"reconciled"})");
}

TEST(RefAppFaults, JournalsAHeldBackFillSoThatItsRepeatIsReconciled) {
  testing::TempDir folder;
  // Every second post is held for 1.5 seconds: D2 as post 2 and D3 as post 4. The repeat of D2 is
  // post 3 and is answered at once.
  RefAppProcess app(folder.path(), With({"--delay-every", "2", "--delay-seconds", "1.5"}));
  ASSERT_TRUE(app.ready()) << app.StderrText();
  EXPECT_EQ(Post(app.base_url(), "/v1/fills", Bearer(kToken), FillBody("D1")).body, kAccepted);
  // A sender that gives up long before the answer comes.
  const Reply gave_up =
      Post(app.base_url(), "/v1/fills", Bearer(kToken), FillBody("D2"), "application/json", 200ms);
  // No answer came within 200 ms, and the harness reports that as status 0.
  EXPECT_EQ(gave_up.status, 0);
  EXPECT_EQ(FillCount(app.base_url(), kToken), 2);
  EXPECT_EQ(Post(app.base_url(), "/v1/fills", Bearer(kToken), FillBody("D2")).body,
            R"({"status":"reconciled"})");
  // A patient sender gets the answer, after the delay.
  const auto start = std::chrono::steady_clock::now();
  const Reply waited = Post(app.base_url(), "/v1/fills", Bearer(kToken), FillBody("D3"));
  // Allows 100 ms less than the set delay, so small timing differences do not fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1400ms);
  EXPECT_EQ(waited.body, kAccepted);
  EXPECT_EQ(FillCount(app.base_url(), kToken), 3);
}

TEST(RefAppFaults, SwitchesToANewTokenAndRewritesTheDiscoveryFile) {
  testing::TempDir folder;
  RefAppProcess app(folder.path(), With({"--rotate-token-every", "2"}));
  ASSERT_TRUE(app.ready()) << app.StderrText();
  const std::string url = app.base_url();
  EXPECT_EQ(Post(url, "/v1/fills", Bearer(kToken), FillBody("R1")).body, kAccepted);
  EXPECT_EQ(ReadDiscovery(folder.path())["token"], kToken);
  // The post that triggers the change is still answered under the old token; the new one holds
  // from the next request on.
  EXPECT_EQ(Post(url, "/v1/fills", Bearer(kToken), FillBody("R2")).body, kAccepted);

  const json second = ReadDiscovery(folder.path());
  const std::string token2 = second.value("token", "");
  EXPECT_NE(token2, kToken);
  EXPECT_FALSE(token2.empty());
  EXPECT_EQ(second["base_url"], url);
  // Request 3 still counts, though refused.
  EXPECT_EQ(Post(url, "/v1/fills", Bearer(kToken), FillBody("R3")).body,
            R"({"error":"unauthorized"})");
  // This is post 4, so a second change follows it. Had the refused post 3 not counted, the token
  // would still be token2 below.
  EXPECT_EQ(Post(url, "/v1/fills", Bearer(token2), FillBody("R3")).body, kAccepted);

  const std::string token3 = ReadDiscovery(folder.path()).value("token", "");
  EXPECT_NE(token3, token2);
  EXPECT_EQ(Get(url, "/v1/fills", Bearer(token2)).status, 401);
  // R1, R2 and R3 were recorded under different tokens and are still in one list.
  EXPECT_EQ(FillCount(url, token3), 3);
  // The token in force must not appear in what the app writes to stderr.
  EXPECT_EQ(app.StderrText().find(token3), std::string::npos);
}

TEST(RefAppFaults, GoesAwayAndComesBackOnANewPort) {
  testing::TempDir folder;
  // After every second post the app leaves its port for half a second.
  RefAppProcess app(folder.path(), With({"--outage-every", "2", "--outage-seconds", "0.5"}));
  ASSERT_TRUE(app.ready()) << app.StderrText();
  const std::string old_url = app.base_url();
  EXPECT_EQ(Post(old_url, "/v1/fills", Bearer(kToken), FillBody("O1")).body, kAccepted);
  EXPECT_EQ(Post(old_url, "/v1/fills", Bearer(kToken), FillBody("O2")).body, kAccepted);
  // The answer to request 2 was the last thing on the old port.
  EXPECT_EQ(Post(old_url, "/v1/fills", Bearer(kToken), FillBody("O3")).status, 0);

  // The constructor has already taken the "ready" line, so the next one tells of the new port. Ten
  // seconds is far more than the outage needs.
  const std::optional<json> event = app.NextEvent(10s);
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->value("event", ""), "listening");
  const std::string new_url = event->value("base_url", "");
  EXPECT_NE(new_url, old_url);
  // rfind with position 0 looks only at the start, so this is a prefix test.
  EXPECT_EQ(new_url.rfind("http://127.0.0.1:", 0), 0u) << new_url;
  const json discovery = ReadDiscovery(folder.path());
  EXPECT_EQ(discovery["base_url"], new_url);
  EXPECT_EQ(discovery["token"], kToken);

  // O3 never reached the app on the old port, so it is new here, and the count of 3 shows that O1
  // and O2 outlived the move.
  EXPECT_EQ(Post(new_url, "/v1/fills", Bearer(kToken), FillBody("O3")).body, kAccepted);
  EXPECT_EQ(FillCount(new_url, kToken), 3);
  EXPECT_EQ(app.Stop(), 0);
}

}  // namespace
}  // namespace vantle::e2e
