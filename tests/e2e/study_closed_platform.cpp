// Fills made while the platform was closed, end to end: vantle-sim runs the
// real study library against vantle-refapp over HTTP; the platform is closed
// with every fill confirmed, fills are made at the exchange while it is
// closed, and at its next start it lists them after the day's earlier
// fills. Each fill made while it was closed is journaled exactly once, no
// fill that Vantle had confirmed is sent again, and a further start sends
// nothing. The same with fills that carry the platform's identifier, with
// fills that have none, and on a chart whose account filter leaves a fill
// out.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "localfiles/resume_file.h"
#include "refapp_harness.h"
#include "sim_harness.h"
#include "support/test_support.h"

namespace vantle::e2e {
namespace {

constexpr const char* kAccount = "Sim1";
constexpr const char* kSymbol = "NQM26";
constexpr const char* kInstrument = "NQ 06-26";
constexpr const char* kBinding = "Sim1|NQM26";
constexpr const char* kFilterLabel = "Forward only these accounts (comma-separated; blank = all)";

struct ClosedPlatformCase {
  const char* name;
  bool identifiers;    // the platform gives each fill its identifier
  const char* filter;  // the account filter text; "" for none
};

void PrintTo(const ClosedPlatformCase& test, std::ostream* out) { *out << test.name; }

class StudyClosedPlatform : public ::testing::TestWithParam<ClosedPlatformCase> {
 protected:
  ChartFill Fill(const char* account, int32_t order_number, int side, double price,
                 int64_t at_ms) const {
    const std::string id = GetParam().identifiers ? "T-" + std::to_string(order_number) : "";
    return ChartFill{kSymbol, account, id,    order_number,
                     side,    1.0,     price, HostTimeAfterStart(at_ms)};
  }

  OrderedJson Inputs() const {
    if (GetParam().filter[0] == '\0') return nullptr;
    return OrderedJson{{kFilterLabel, GetParam().filter}};
  }

  SimResult Run(const std::string& folder, const std::string& name, const Steps& steps) const {
    return RunSim(LiveScenario(folder, kAccount, kSymbol, 20, Inputs(), steps), folder, name, {},
                  60s);
  }

  std::optional<std::string> Record(const std::string& folder) const {
    return ResumeRecordText(folder, ResumeFileName(kBinding, GetParam().filter));
  }
};

std::string ResumingAfter(const ChartFill& fill, int index, int after) {
  return "Vantle: resuming after fill #" + std::to_string(index) + " (" +
         ExpectedFillId(fill, index) +
         "), the last fill that Vantle had confirmed or the study had skipped when it last ran; " +
         (after == 1 ? std::string("the fill listed after it is")
                     : "the " + std::to_string(after) + " fills listed after it are") +
         " forwarded (Vantle recognises any that it already has).";
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

bool Said(const SimResult& run, const std::string& text) {
  const std::vector<std::string> messages = run.MessageLog();
  return std::find(messages.begin(), messages.end(), text) != messages.end();
}

TEST_P(StudyClosedPlatform, FillsMadeWhileItWasClosedAreJournaledOnce) {
  testing::TempDir dir;
  const std::string folder = dir.path();
  RefAppProcess app(folder, {});
  ASSERT_TRUE(app.ready()) << app.StderrText();

  // The day so far: one fill listed before the study first starts (not
  // forwarded, as at every first start), then two while it runs, both
  // confirmed before the platform is closed.
  const ChartFill before_start = Fill(kAccount, 4001, 1, 18240.0, -600'000);
  const ChartFill open = Fill(kAccount, 5001, 1, 18250.25, 1000);
  const ChartFill close = Fill(kAccount, 5002, 2, 18256.5, 2000);
  Steps first = Listed({before_start});
  first.Call().UntilIdle(30'000, 100).Fill(open).UntilIdle(30'000, 100);
  first.Fill(close).UntilIdle(30'000, 100).Run(1000, 100);
  const SimResult run1 = Run(folder, "first", first);
  ASSERT_EQ(run1.exit_code, 0) << run1.Summary();
  ASSERT_TRUE(run1.Named("timeout").empty()) << run1.Summary();
  EXPECT_EQ(run1.PostedBodies("/v1/fills"),
            (std::vector<std::string>{ExpectedFillBody(open, 1, kInstrument),
                                      ExpectedFillBody(close, 2, kInstrument)}));
  EXPECT_EQ(Record(folder), ExpectedResumeRecord(kBinding, close, 2, true))
      << "nothing waits: the record names the last settled fill";

  // While the platform is closed, resting orders fill at the exchange (on
  // a filtered chart, one of them on an account that the filter leaves
  // out); at its start the platform lists them after the day's others.
  std::vector<ChartFill> day{before_start, open, close};
  const bool filtered = GetParam().filter[0] != '\0';
  std::vector<int> made_while_closed;
  day.push_back(Fill(kAccount, 6001, 2, 18230.0, 60'000));
  made_while_closed.push_back(3);
  if (filtered) day.push_back(Fill("Sim2", 6002, 1, 18231.0, 61'000));
  day.push_back(Fill(kAccount, 6003, 1, 18232.75, 62'000));
  made_while_closed.push_back(static_cast<int>(day.size()) - 1);
  const int listed = static_cast<int>(day.size());

  Steps second = Listed(day);
  second.Call().UntilIdle(30'000, 100).Run(1000, 100);
  const SimResult run2 = Run(folder, "second", second);
  ASSERT_EQ(run2.exit_code, 0) << run2.Summary();
  ASSERT_TRUE(run2.Named("timeout").empty()) << run2.Summary();
  EXPECT_TRUE(
      Said(run2, "Vantle: initialized on NQM26. Existing fills=" + std::to_string(listed) +
                     "; forwarding from index 3 (forward-existing=No). Endpoint=" + app.base_url()))
      << Joined(run2.MessageLog());
  EXPECT_TRUE(Said(run2, ResumingAfter(close, 2, listed - 3))) << Joined(run2.MessageLog());
  std::vector<std::string> expected_bodies;
  std::map<std::string, int> expected_ids{{ExpectedFillId(open, 1), 1},
                                          {ExpectedFillId(close, 2), 1}};
  for (const int index : made_while_closed) {
    expected_bodies.push_back(ExpectedFillBody(day[index], index, kInstrument));
    expected_ids[ExpectedFillId(day[index], index)] = 1;
  }
  EXPECT_EQ(run2.PostedBodies("/v1/fills"), expected_bodies)
      << "the fills made while the platform was closed, and no confirmed fill again";
  EXPECT_EQ(JournaledFillIds(folder), expected_ids);
  EXPECT_EQ(Record(folder), ExpectedResumeRecord(kBinding, day.back(), listed - 1, true));

  // A further start with the same fills listed sends nothing.
  Steps third = Listed(day);
  third.Call().Run(3000, 100);
  const SimResult run3 = Run(folder, "third", third);
  ASSERT_EQ(run3.exit_code, 0) << run3.Summary();
  EXPECT_TRUE(run3.PostedBodies("/v1/fills").empty());
  EXPECT_EQ(JournaledFillIds(folder), expected_ids);
}

INSTANTIATE_TEST_SUITE_P(Fills, StudyClosedPlatform,
                         ::testing::Values(ClosedPlatformCase{"WithIdentifiers", true, ""},
                                           ClosedPlatformCase{"WithoutIdentifiers", false, ""},
                                           ClosedPlatformCase{"OnAFilteredChart", false, "Sim1"}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vantle::e2e
