// The study end to end against an app that misbehaves in all four ways it
// can: error pages, answers held back past the study's time-out, token
// changes and outages with a move to a new port. Nothing may be lost or
// journaled twice, and the token may show up nowhere.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "refapp_harness.h"
#include "sim_harness.h"
#include "support/test_support.h"

namespace vantle::e2e {
namespace {

constexpr const char* kAccount = "Sim1";
constexpr const char* kOtherAccount = "Sim9";  // left out by the account filter
constexpr const char* kSymbol = "ESU26";
constexpr const char* kInstrument = "ES 09-26";
constexpr const char* kStartToken = "fault-session-token";

// A chart session of a hundred round trips of three fills each, a few
// fills of another account among them, and a position left open at the
// end.
struct FaultSession {
  Steps steps;
  std::vector<ChartFill> chart_fills;  // in the host's order
  std::set<size_t> left_out;           // indices of the other account's fills
  int final_quantity = 0;
  double final_average = 0;
};

FaultSession MakeSession() {
  FaultSession session;
  int64_t now = 0;
  int32_t order = 7000;
  auto add = [&](const char* account, int side, double quantity, double price) {
    const ChartFill fill{kSymbol, account,  "",    ++order,
                         side,    quantity, price, HostTimeAfterStart(now)};
    if (std::string_view(account) == kOtherAccount)
      session.left_out.insert(session.chart_fills.size());
    session.chart_fills.push_back(fill);
    session.steps.Fill(fill);
  };
  auto run = [&](int64_t ms) {
    session.steps.Run(ms, 100);
    now += ms;
  };

  add(kAccount, 1, 1, 4990.0);  // before the start: not sent
  add(kAccount, 2, 1, 4991.5);
  session.steps.Price(4991.5).Call();
  for (int trade = 0; trade < 100; ++trade) {
    const double price = 5000.0 + (trade % 17) * 1.25;
    const double quantity = 1 + trade % 3;
    session.steps.Price(price);
    add(kAccount, 1, quantity, price);
    session.steps.Position(quantity, price);
    run(500);
    if (trade % 10 == 3) add(kOtherAccount, 1, 1, price + 0.5);
    session.steps.Price(price + 1.0);
    add(kAccount, 1, 1, price + 0.75);
    session.steps.Position(quantity + 1, (quantity * price + price + 0.75) / (quantity + 1));
    run(500);
    session.steps.Price(price + 1.5);
    add(kAccount, 2, quantity + 1, price + 1.5);
    session.steps.Position(0, 0);
    run(500);
  }
  // A net position that the session has not had before: the study sends a
  // snapshot when the net position differs from the last one answered.
  session.final_quantity = 5;
  session.final_average = 5010.25;
  session.steps.Price(5010.5);
  add(kAccount, 1, session.final_quantity, session.final_average);
  session.steps.Position(session.final_quantity, session.final_average);
  // Until every fill is answered, then long enough for the last snapshot
  // to get through whatever fault it meets.
  session.steps.UntilIdle(3'600'000, 100).Run(100'000, 100).State();
  return session;
}

TEST(StudyFaults, LosesNoFillAndJournalsNoneTwiceWhileTheAppMisbehaves) {
  testing::TempDir folder;
  // The host clock runs 50 times faster than the wall clock: the study's
  // 15-second time-out is 0.3 s, its 3-second retry 60 ms. An answer held
  // back for 0.6 s therefore times out, and the fill is sent again.
  RefAppProcess app(folder.path(), {"--token", kStartToken, "--fail-every", "13", "--delay-every",
                                    "97", "--delay-seconds", "0.6", "--rotate-token-every", "11",
                                    "--outage-every", "53", "--outage-seconds", "0.3"});
  ASSERT_TRUE(app.ready()) << app.StderrText();
  const FaultSession session = MakeSession();
  const OrderedJson inputs = {
      {"Forward only these accounts (comma-separated; blank = all)", kAccount}};
  const SimResult run =
      RunSim(LiveScenario(folder.path(), kAccount, kSymbol, 50, inputs, session.steps),
             folder.path(), "faults", {"--show-token"}, 150s);
  ASSERT_EQ(run.exit_code, 0) << run.Summary();
  ASSERT_TRUE(run.Named("timeout").empty());

  // Every fill of the account from after the start is journaled exactly
  // once, with the body the study built for it.
  std::map<std::string, std::string> expected;  // fill_id -> body
  for (size_t index = 2; index < session.chart_fills.size(); ++index) {
    if (session.left_out.count(index) != 0) continue;
    const ChartFill& fill = session.chart_fills[index];
    const int at = static_cast<int>(index);
    expected[ExpectedFillId(fill, at)] = ExpectedFillBody(fill, at, kInstrument);
  }
  ASSERT_EQ(expected.size(), 301u);
  const std::vector<json> journal = JournalLines(folder.path());
  std::map<std::string, int> times_journaled;
  std::vector<json> positions;
  for (const json& entry : journal) {
    ASSERT_TRUE(entry.is_object());
    if (entry.value("kind", "") == "position") {
      positions.push_back(entry["body"]);
      continue;
    }
    const std::string id = entry["body"].value("fill_id", "");
    ++times_journaled[id];
    const auto want = expected.find(id);
    if (want == expected.end()) {
      ADD_FAILURE() << "journaled a fill that should not have been sent: " << entry.dump();
    } else {
      EXPECT_EQ(entry.value("raw", ""), want->second);
    }
  }
  for (const auto& [id, body] : expected) EXPECT_EQ(times_journaled[id], 1) << id;

  // The fills left out are exactly those of the other account; none was
  // skipped for any other reason.
  const std::vector<std::string> log_lines = LogFileLines(folder.path());
  std::set<size_t> skipped;
  for (const std::string& line : log_lines) {
    const std::optional<std::string> message = LogLineMessage(line);
    if (!message) continue;  // the second line of a quoted error page
    const std::string filter_skip = "Vantle: account filter ('Sim1') skipped fill #";
    if (message->starts_with(filter_skip))
      skipped.insert(std::stoul(message->substr(filter_skip.size())));
    EXPECT_FALSE(Contains(*message, "rejected as invalid") || Contains(*message, "skipping fill"))
        << *message;
  }
  EXPECT_EQ(skipped, session.left_out);

  // The last snapshot the app journaled is the chart's final position, and
  // the study knows that the app has it.
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.back().value("instrument", ""), kInstrument);
  EXPECT_EQ(positions.back().value("account", ""), kAccount);
  EXPECT_EQ(positions.back().value("net_position", 0), session.final_quantity);
  EXPECT_EQ(positions.back().value("average_price", 0.0), session.final_average);
  const OrderedJson& fields = run.EndFields();
  ASSERT_TRUE(fields.is_object()) << run.Summary();
  EXPECT_EQ(fields["fill_cursor"], session.chart_fills.size());
  EXPECT_EQ(fields["request_in_flight"], 0);
  EXPECT_EQ(fields["snapshot_answered"], 1);
  EXPECT_EQ(fields["last_answered_net"], session.final_quantity);

  // Each kind of fault did reach the study. The app switches its token
  // before it answers, so a single study reads the new one from the
  // discovery file in time and is rarely told "unauthorized"; that it did
  // follow the changes shows in the tokens below.
  int error_pages = 0;
  int unauthorized = 0;
  int refused = 0;
  int reconciled = 0;
  for (const OrderedJson& answer : run.Named("http_answer")) {
    const std::string text = answer.value("text", "");
    error_pages += answer["status"] == 503 && Contains(text, "<html>");
    unauthorized += answer["status"] == 401;
    refused += answer["status"] == 0;
    reconciled += Contains(text, "reconciled");
  }
  EXPECT_GT(error_pages, 0);
  EXPECT_GT(refused, 0);
  EXPECT_TRUE(Contains(app.StderrText(), "answer held back"));
  std::cout << "faults met: " << error_pages << " error pages, " << unauthorized
            << " token rejections, " << refused << " connections refused, " << reconciled
            << " fills sent again after a time-out and reconciled; " << run.Named("post").size()
            << " requests for " << expected.size() << " fills\n";

  // No token the study used appears in its messages or its log file.
  std::set<std::string> tokens{kStartToken};
  for (const std::string& value : run.AuthorizationValues()) {
    ASSERT_TRUE(value.starts_with("Bearer ")) << value;
    tokens.insert(value.substr(7));
  }
  EXPECT_GT(tokens.size(), 2u);  // the token did change under way
  const std::vector<std::string> messages = run.MessageLog();
  for (const std::string& token : tokens) {
    for (const std::string& text : messages) EXPECT_FALSE(Contains(text, token)) << text;
    for (const std::string& line : log_lines) EXPECT_FALSE(Contains(line, token)) << line;
  }
}

}  // namespace
}  // namespace vantle::e2e
