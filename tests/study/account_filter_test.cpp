#include "study/account_filter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>
#include <vector>

#include "localfiles/diagnostic_log.h"
#include "support/allocation_counter.h"
#include "support/call_host.h"
#include "support/test_support.h"

namespace vantle::testing {
namespace {

struct MatchCase {
  std::string filter;
  std::string account;
  bool passes;
};

const std::vector<MatchCase>& MatchCases() {
  static const std::vector<MatchCase> cases = {
      // No entries: every account passes, the empty one too.
      {"", "Sim1", true},
      {"", "", true},
      {" ", "Sim1", true},
      {" ,\t, \r\n,\v\f,", "anything", true},
      // Three entries, trimmed; spaces around the account do not count.
      {"Sim1, Acct-7 ,live", "Sim1", true},
      {"Sim1, Acct-7 ,live", "Acct-7", true},
      {"Sim1, Acct-7 ,live", "live", true},
      {"Sim1, Acct-7 ,live", "  LIVE  ", true},
      {"Sim1, Acct-7 ,live", "\t\n\v\f\rlive\r\n", true},
      {"Sim1, Acct-7 ,live", "Acct-70", false},
      {"Sim1, Acct-7 ,live", "Acct-7/A", true},
      {"Sim1, Acct-7 ,live", "Acct", false},
      {"Sim1, Acct-7 ,live", "other", false},
      {"Sim1, Acct-7 ,live", "", false},
      // An entry names the account whole or as a leading part that ends
      // where the name goes on with a byte that is neither letter nor digit.
      {"Sim1", "SIM1", true},
      {"SIM1", "sim1", true},
      {"Sim1", "Sim1 - Live", true},
      {"Sim1", "Sim1.x", true},
      {"Sim1", "Sim1_x", true},
      {"Sim1", "Sim10", false},
      {"Sim1", "Sim1a", false},
      {"Sim1", "Sim1Z", false},
      {"Sim1", "Sim", false},
      {"Sim10", "Sim1", false},  // an entry longer than the account
      {"Sim1", "XSim1", false},
      {"Sim1", "Sim1\xC3\xA9", true},  // bytes of 128 and above are no letters
      {"Sim1", "Sim1\xE9", true},
      {"Sim1", "Sim1\xA0", true},
      // Spaces inside an entry stay; only the C locale's white space is trimmed.
      {"Sim 1", "sim 1", true},
      {"Sim 1", "Sim1", false},
      {"\xA0Sim1", "Sim1", false},
      {"Sim1", "\xA0Sim1", false},
      // Only A to Z are lowered: no case folding beyond ASCII.
      {"\xC9", "\xE9", false},
      {"\xC3\x89", "\xC3\xA9", false},
      {"\xC3\xA9", "\xC3\xA9", true},
      // Commas, empty entries and the last entry after a trailing comma.
      {"Sim1,", "Sim1", true},
      {",,Sim1", "sim1", true},
      {"a,b,,c", "C", true},
      {"a,b,,c", "d", false},
      {"a;b", "a;b", true},  // ';' is no separator
      {"a;b", "a", false},
      {"a;b", "b", false},
  };
  return cases;
}

void ExpectMatchTable() {
  for (const MatchCase& c : MatchCases()) {
    EXPECT_EQ(MatchesAccountFilter(c.filter, c.account), c.passes)
        << "filter '" << c.filter << "', account '" << c.account << "'";
  }
}

TEST(MatchesAccountFilter, EntriesAndMatchingRules) { ExpectMatchTable(); }

// Sets the first of the given locales that the C library knows, for the
// object's lifetime.
class ScopedLocale {
 public:
  explicit ScopedLocale(std::initializer_list<const char*> names)
      : previous_(std::setlocale(LC_ALL, nullptr)) {
    for (const char* name : names) {
      if (std::setlocale(LC_ALL, name) != nullptr) {
        set_ = name;
        break;
      }
    }
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  const char* set() const { return set_; }

 private:
  std::string previous_;
  const char* set_ = nullptr;
};

TEST(MatchesAccountFilter, SameRulesWhateverLocaleTheProcessUses) {
  // Single-byte locales in which 0xC9/0xE9 are letters of one case pair and
  // 0xA0 is white space: the filter must not follow them.
  ScopedLocale locale({"German_Germany.1252", "de_DE.ISO-8859-1", "de_DE.iso88591",
                       "fr_FR.ISO-8859-1", "en_US.ISO-8859-1", "de_DE.UTF-8", "C.UTF-8"});
  SCOPED_TRACE(locale.set() != nullptr ? locale.set() : "no other locale available");
  ExpectMatchTable();
}

TEST(MatchesAccountFilter, AllocatesNothing) {
  const std::string filter = "first account name, second account name, third account name";
  const std::string account = "   third account name - live   ";
  AllocationCounter allocations;
  EXPECT_TRUE(MatchesAccountFilter(filter, account));
  EXPECT_FALSE(MatchesAccountFilter(filter, "fourth"));
  EXPECT_EQ(allocations.count(), 0);
}

class AccountFilterChange : public ::testing::Test {
 protected:
  AccountFilterChange() : env_(dir_.path()) {}

  // One call with the filter text; returns what reached the host's message log.
  std::vector<std::string> Check(const std::string& filter) {
    const size_t before = host_.message_log.size();
    host_.Run(
        [&](HostView view) { CheckAccountFilterChange(view, os_, filter, ForwarderState(view)); });
    return {host_.message_log.begin() + static_cast<std::ptrdiff_t>(before),
            host_.message_log.end()};
  }

  TempDir dir_;
  ScopedLocalAppData env_;
  CountingPlatform os_;
  CallHost host_;
};

std::string Active(const std::string& filter) {
  return "Vantle: account filter active ('" + filter +
         "') — only fills from matching accounts are forwarded to Vantle.";
}
const std::string kCleared = "Vantle: account filter cleared — forwarding fills from all accounts.";

TEST_F(AccountFilterChange, ReportsSetChangedAndClearedTextsAndReArmsTheSkipMessage) {
  struct Step {
    std::string filter;
    std::optional<std::string> message;  // nullopt: nothing reported
  };
  const Step steps[] = {
      {"", std::nullopt},  // a new instance with an empty filter says nothing
      {"", std::nullopt},
      {"A", Active("A")},
      {"A", std::nullopt},
      {"B", Active("B")},
      {"b", Active("b")},    // case counts
      {" b", Active(" b")},  // spacing counts
      {"", kCleared},
      {"", std::nullopt},
      {" ", Active(" ")},
      {"Sim1, Acct-7 ,live", Active("Sim1, Acct-7 ,live")},
      {"100% %s %d", Active("100% %s %d")},  // the text is never a format
      {"Konto \xC3\xA9", Active("Konto \xC3\xA9")},
      {"Konto \xC3\xA9", std::nullopt},
  };
  std::vector<std::string> all_messages;
  for (const Step& step : steps) {
    SCOPED_TRACE("filter '" + step.filter + "'");
    host_.Int(25) = 1;  // a skip message has been shown under the previous filter
    const std::vector<std::string> shown = Check(step.filter);
    if (step.message) {
      EXPECT_EQ(shown, std::vector<std::string>{*step.message});
      EXPECT_EQ(host_.Int(25), 0) << "the skip message is shown again under the new filter";
      all_messages.push_back(*step.message);
    } else {
      EXPECT_TRUE(shown.empty());
      EXPECT_EQ(host_.Int(25), 1);
    }
    const uint32_t hash = step.filter.empty() ? 0u : Djb2Hash(step.filter);
    EXPECT_EQ(host_.Int(24), static_cast<int32_t>(hash));
  }

  // Every message went to the log file as well, byte for byte.
  std::vector<std::string> logged;
  for (const std::string& line : SplitLines(ReadFileBytes(LogFileIn(dir_.path())).value_or(""))) {
    logged.push_back(line.substr(22));  // after "YYYY-MM-DDTHH:MM:SSZ  "
  }
  EXPECT_EQ(logged, all_messages);
}

TEST_F(AccountFilterChange, AFilterOfAnEarlierInstanceIsReportedOnTheFirstCall) {
  host_.Int(24) = static_cast<int32_t>(Djb2Hash("old"));
  EXPECT_EQ(Check("new"), std::vector<std::string>{Active("new")});
  host_.Int(24) = static_cast<int32_t>(Djb2Hash("old"));
  EXPECT_EQ(Check(""), std::vector<std::string>{kCleared});
}

TEST_F(AccountFilterChange, ANonEmptyTextWhoseHashIsZeroIsStillReportedAsActive) {
  const std::string zero_hash_text = "6PC61CH";
  ASSERT_EQ(Djb2Hash(zero_hash_text), 0u);
  EXPECT_EQ(Check("A"), std::vector<std::string>{Active("A")});
  EXPECT_EQ(Check(zero_hash_text), std::vector<std::string>{Active(zero_hash_text)});
  EXPECT_EQ(host_.Int(24), 0);
}

TEST_F(AccountFilterChange, AnUnchangedTextCostsNoAllocationAndNoFileAccess) {
  const std::string filter = "an account filter text longer than a short-string buffer";
  Check(filter);
  const int appends = os_.appends;
  const int environment_reads = os_.environment_reads;
  host_.Run([&](HostView view) {
    const ForwarderState state(view);
    AllocationCounter allocations;
    CheckAccountFilterChange(view, os_, filter, state);
    EXPECT_EQ(allocations.count(), 0);
  });
  EXPECT_EQ(os_.appends, appends);
  EXPECT_EQ(os_.environment_reads, environment_reads);
}

}  // namespace
}  // namespace vantle::testing
