// The study's state on the chart: one line per state, set once when the
// state changes and never on a call that leaves it as it was; a 2.0 record,
// or one without set_status_text, gets no line, and the message log, the
// log file and the requests are the same with the line as without it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host_record.h"
#include "study/driver.h"
#include "study/inputs.h"
#include "support/allocation_counter.h"
#include "support/test_support.h"

namespace vantle::testing {
namespace {

constexpr const char* kToken = "tok-SECRET-4f9a";
constexpr const char* kAccepted = R"({"status":"accepted"})";
constexpr const char* kErrorPage = "<html><body>502 Bad Gateway</body></html>";

// One chart with the study, its LOCALAPPDATA and the platform.
struct Chart {
  explicit Chart(bool shows_state) : env(dir.path()), host(os) {
    os.fixed_utc_seconds = 1773585005;
    host.OfferStatusText(shows_state);
    host.trade_account = "Sim1";
    host.chart_symbol = "NQM26";
    host.now = HostTime(2026, 3, 15, 14, 30, 0);
    host.auto_answer = kAccepted;
    WriteDiscovery();
  }
  void WriteDiscovery() {
    ASSERT_TRUE(WriteFileBytes(DiscoveryFileIn(dir.path()),
                               std::string(R"({"base_url":"http://127.0.0.1:8765","token":")") +
                                   kToken + R"("})"));
  }
  void RemoveDiscovery() {
    std::filesystem::remove(std::filesystem::path(DiscoveryFileIn(dir.path())));
  }
  void FillAt(int hour, int minute, int second) {
    host.now = HostTime(2026, 3, 15, hour, minute, second, 250);
    host.AddFill({.symbol = "NQM26",
                  .account = "Sim1",
                  .order_number = 100 + static_cast<int32_t>(host.fills.size()),
                  .price = 21543.25});
  }
  void Calls(int n, int64_t ms_between = 100) {
    for (int i = 0; i < n; ++i) {
      host.AdvanceMs(ms_between);
      host.Call();
    }
  }

  TempDir dir;
  ScopedLocalAppData env;
  CountingPlatform os;
  StudyHost host;
};

struct Step {
  const char* what;
  std::function<void(Chart&)> act;
  std::vector<std::string> lines;  // the lines set during the step, in order
};

// A trading session through every state, each step followed by calls that
// change nothing.
const Step kSession[] = {
    {"a session starts with no fills", [](Chart& c) { c.Calls(1); }, {"Vantle: up to date"}},
    {"a fill is sent",
     [](Chart& c) {
       c.host.auto_answer.reset();
       c.FillAt(14, 31, 5);
       c.host.Call();
     },
     {"Vantle: 1 fill waiting since 14:31:05 \xC2\xB7 sending"}},
    {"Vantle confirms it, then its position snapshot",
     [](Chart& c) {
       c.host.Answer(kAccepted);
       c.host.auto_answer = kAccepted;
       c.Calls(4);
     },
     {"Vantle: up to date \xC2\xB7 last fill 14:31:05"}},
    {"Vantle stops: no discovery file",
     [](Chart& c) {
       c.RemoveDiscovery();
       c.FillAt(14, 32, 10);
       c.host.Call();
     },
     {"Vantle: 1 fill waiting since 14:32:10 \xC2\xB7 app not running, retrying"}},
    {"two more fills while it waits, and retries that fail alike",
     [](Chart& c) {
       c.FillAt(14, 32, 11);
       c.FillAt(14, 32, 12);
       c.Calls(3, 3500);
     },
     {"Vantle: 3 fills waiting since 14:32:10 \xC2\xB7 app not running, retrying"}},
    {"the app's address does not answer",
     [](Chart& c) {
       c.WriteDiscovery();
       c.host.auto_answer = "transfer failed: no connection";
       c.Calls(4, 1800);
     },
     {"Vantle: 3 fills waiting since 14:32:10 \xC2\xB7 app not reachable, retrying"}},
    {"the token is rejected",
     [](Chart& c) {
       c.host.auto_answer = R"({"status":"unauthorized"})";
       c.Calls(4, 1800);
     },
     {"Vantle: 3 fills waiting since 14:32:10 \xC2\xB7 token rejected, retrying"}},
    {"an error page",
     [](Chart& c) {
       c.host.auto_answer = kErrorPage;
       c.Calls(4, 1800);
     },
     {"Vantle: 3 fills waiting since 14:32:10 \xC2\xB7 app error, retrying"}},
    {"no answer in time",
     [](Chart& c) {
       c.host.auto_answer.reset();
       c.Calls(1, 3500);
       c.Calls(2, 8000);
     },
     {"Vantle: 3 fills waiting since 14:32:10 \xC2\xB7 no answer from app, retrying"}},
    {"the host refuses to start",
     [](Chart& c) {
       c.host.refuse_starts = true;
       c.Calls(2, 3500);
       c.host.refuse_starts = false;
     },
     {"Vantle: 3 fills waiting since 14:32:10 \xC2\xB7 platform busy, retrying"}},
    {"a token with a line break",
     [](Chart& c) {
       c.host.SetText(kInputTokenOverride, "tok\r\nX-Evil: 1");
       c.Calls(2, 3500);
       c.host.SetText(kInputTokenOverride, "");
     },
     {"Vantle: 3 fills waiting since 14:32:10 \xC2\xB7 bad token or base URL, retrying"}},
    {"Vantle takes them one by one",
     [](Chart& c) {
       c.host.auto_answer = kAccepted;
       c.Calls(1, 3500);
       c.Calls(7);
     },
     {"Vantle: 2 fills waiting since 14:32:11 \xC2\xB7 sending",
      "Vantle: 1 fill waiting since 14:32:12 \xC2\xB7 sending",
      "Vantle: up to date \xC2\xB7 last fill 14:32:12"}},
    {"the account filter leaves the chart's account out",
     [](Chart& c) {
       c.host.SetText(kInputAccountFilter, "Live");
       c.Calls(1);
     },
     {"Vantle: not forwarding this chart's account (account filter)"}},
    {"the filter is cleared",
     [](Chart& c) {
       c.host.SetText(kInputAccountFilter, "");
       c.Calls(1);
     },
     {"Vantle: up to date \xC2\xB7 last fill 14:32:12"}},
    {"Enabled is No",
     [](Chart& c) {
       c.host.SetYesNo(kInputEnabled, false);
       c.Calls(2);
     },
     {"Vantle: off (Enabled is No)"}},
    {"Enabled is Yes again",
     [](Chart& c) {
       c.host.SetYesNo(kInputEnabled, true);
       c.Calls(1);
     },
     {"Vantle: up to date \xC2\xB7 last fill 14:32:12"}},
    {"the token goes in clear text to another machine",
     [](Chart& c) {
       c.host.SetText(kInputBaseUrlOverride, "http://192.168.1.20:8765");
       c.FillAt(14, 40, 0);
       c.Calls(2);
     },
     {"Vantle: 1 fill waiting since 14:40:00 \xC2\xB7 sending \xC2\xB7 token sent unencrypted",
      "Vantle: up to date \xC2\xB7 last fill 14:40:00 \xC2\xB7 token sent unencrypted"}},
    {"a position snapshot fails with no fill waiting",
     [](Chart& c) {
       c.host.position = {1.0, 21543.25};
       c.host.auto_answer = kErrorPage;
       c.Calls(2);
     },
     {"Vantle: up to date \xC2\xB7 last fill 14:40:00 \xC2\xB7 app error, retrying \xC2\xB7 token "
      "sent unencrypted"}},
    {"the chart switches to another account, and the app has not answered since",
     // The last confirmed fill and the failed snapshot were the other
     // account's; the token still goes in clear text.
     [](Chart& c) {
       c.host.position = {0.0, 0.0};
       c.host.auto_answer.reset();
       c.host.trade_account = "Sim2";
       c.Calls(2);
     },
     {"Vantle: up to date \xC2\xB7 token sent unencrypted"}},
};

TEST(StatusLine, EachStateHasItsLineSetOncePerChange) {
  Chart chart(true);
  for (const Step& step : kSession) {
    SCOPED_TRACE(step.what);
    const size_t before = chart.host.status_lines.size();
    step.act(chart);
    const std::vector<std::string> set(chart.host.status_lines.begin() + static_cast<long>(before),
                                       chart.host.status_lines.end());
    EXPECT_EQ(set, step.lines);
    const std::string shown = chart.host.Record()->status_text;
    EXPECT_EQ(shown, step.lines.back());
    // Calls that change nothing set nothing; the retry gate is left closed
    // or open as it was.
    chart.Calls(3, 10);
    EXPECT_EQ(chart.host.status_lines.size(), before + step.lines.size());
  }
  for (const std::string& line : chart.host.status_lines) {
    EXPECT_LT(line.size(), 256u) << line;
    EXPECT_EQ(line.find(kToken), std::string::npos);
  }
}

// What a session leaves, with the line or without it.
struct SessionOutcome {
  std::vector<std::string> status_lines, message_log, log_file;
  std::vector<Post> posts;
  std::vector<int32_t> ints;
  std::vector<double> doubles;
};
SessionOutcome RunSession(bool shows_state) {
  Chart chart(shows_state);
  for (const Step& step : kSession) step.act(chart);
  SessionOutcome outcome{
      chart.host.status_lines, chart.host.message_log, chart.os.appended, chart.host.posts, {}, {}};
  for (int32_t key = 0; key < MemoryHost::kPersistentSlots; ++key) {
    outcome.ints.push_back(chart.host.Int(key));
    outcome.doubles.push_back(chart.host.Double(key));
  }
  return outcome;
}

TEST(StatusLine, TheMessagesTheLogAndTheRequestsAreTheSameWithoutTheLine) {
  const SessionOutcome with = RunSession(true);
  const SessionOutcome without = RunSession(false);
  EXPECT_FALSE(with.status_lines.empty());
  EXPECT_TRUE(without.status_lines.empty());
  EXPECT_EQ(with.message_log, without.message_log);
  EXPECT_EQ(with.log_file, without.log_file);
  ASSERT_EQ(with.posts.size(), without.posts.size());
  for (size_t i = 0; i < with.posts.size(); ++i) {
    EXPECT_EQ(with.posts[i].url, without.posts[i].url);
    EXPECT_EQ(with.posts[i].body, without.posts[i].body);
    EXPECT_EQ(with.posts[i].headers, without.posts[i].headers);
    EXPECT_EQ(with.posts[i].started, without.posts[i].started);
  }
  // The stores differ only in the line's own keys, which a 2.0 record
  // never gets.
  for (int32_t key = 0; key < MemoryHost::kPersistentSlots; ++key) {
    const bool line_key = key >= 36 && key <= 39;
    if (!line_key) {
      EXPECT_EQ(with.ints[static_cast<size_t>(key)], without.ints[static_cast<size_t>(key)]) << key;
      EXPECT_EQ(with.doubles[static_cast<size_t>(key)], without.doubles[static_cast<size_t>(key)])
          << key;
    } else {
      EXPECT_EQ(without.ints[static_cast<size_t>(key)], 0) << key;
      EXPECT_EQ(without.doubles[static_cast<size_t>(key)], 0.0) << key;
    }
  }
}

// A 2.0 record laid out as a host built before the operation lays it out:
// a block of exactly 2.0's size, so that the sanitizers see a read of
// set_status_text beyond it. A 2.1 record that leaves the operation NULL
// is served the same way.
TEST(StatusLine, ARecordWithoutTheOperationIsServedAsBefore) {
  TempDir dir;
  ScopedLocalAppData env(dir.path());
  CountingPlatform os;
  StudyHost host(os);
  host.trade_account = "Sim1";
  host.chart_symbol = "NQM26";
  host.AddFill({.symbol = "NQM26", .account = "Sim1", .price = 1.0});

  const size_t size_2_0 = VANTLE_HOST_SIZE_2_0;
  std::unique_ptr<unsigned char[]> block(new unsigned char[size_2_0]);
  vantle_host* record = host.Record();
  record->version = VANTLE_HOST_VERSION_MAJOR << 16;
  record->struct_size = static_cast<uint32_t>(size_2_0);
  std::memcpy(block.get(), record, size_2_0);
  auto* old_record = reinterpret_cast<vantle_host*>(block.get());
  old_record->is_defaults_call = 0;
  ASSERT_EQ(CheckHostRecord(old_record).verdict, HostRecordVerdict::kUsable);
  EXPECT_FALSE(OffersStatusText(*old_record));
  alignas(4) uint32_t said = 0;
  for (int i = 0; i < 3; ++i) RunStudy(old_record, os, said);
  EXPECT_EQ(host.Int(1), 1) << "initialised";

  host.OfferStatusText(true);
  record->set_status_text = nullptr;
  ASSERT_EQ(CheckHostRecord(record).verdict, HostRecordVerdict::kUsable);
  EXPECT_FALSE(OffersStatusText(*record));
  host.Call(3);
  EXPECT_TRUE(host.status_lines.empty());
}

// A call that leaves the state as it was formats nothing: no allocation,
// whatever the line says.
TEST(StatusLine, AnUnchangedStateCostsNoAllocation) {
  Chart chart(true);
  chart.RemoveDiscovery();
  chart.Calls(1);
  chart.FillAt(14, 31, 5);
  chart.Calls(1);  // no token: waiting, the retry gate closed
  ASSERT_FALSE(chart.host.status_lines.empty());
  const size_t lines = chart.host.status_lines.size();
  AllocationCounter counter;
  chart.Calls(20, 10);
  EXPECT_EQ(counter.count(), 0);
  EXPECT_EQ(chart.host.status_lines.size(), lines);
}

}  // namespace
}  // namespace vantle::testing
