// The platform's list of fills is not an append-only log: after a night it
// starts anew with only the fills made while it was closed, it may be
// trimmed from the front, cleared by an account reset, or empty at first
// and then load. For each change of the list, with fills that carry the
// platform's identifier and with fills that have none, the journal of an
// app that recognises a fill by its fill_id must end with every fill the
// study could see exactly once: none lost, none doubled.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>

#include "localfiles/resume_file.h"
#include "study/inputs.h"
#include "support/forwarder_fixture.h"

namespace vantle::testing {
namespace {

// One fill that the exchange made; which list shows it is the row's.
struct Trade {
  int id;  // the platform's identifier, where it gives one, is "T-<id>"
  int32_t order_number;
  double price;
  int64_t seconds;  // after the first session's start
  double quantity = 1.0;
};

// The journal of the app: what it holds under each fill_id. A fill sent
// again under a fill_id it has is recognised, not journaled twice.
class Journal {
 public:
  void Take(const std::string& body) {
    const size_t start = body.find("\"fill_id\":\"") + 11;
    const std::string fill_id = body.substr(start, body.find('"', start) - start);
    entries_.emplace(fill_id, body.substr(body.find(",\"instrument\"")));
  }

  // Fills of the trades that are missing from the journal, and those that
  // it holds more often than the trades were made.
  struct Count {
    int lost = 0;
    int doubled = 0;
  };
  // owed: the fills that the study is to forward; made: every fill that
  // the platform listed (a fill listed before the study first started is
  // not owed, but journaling it is no double).
  std::string Text() const {
    std::string text;
    for (const auto& [fill_id, what] : entries_) text += fill_id + what + "\n";
    return text;
  }

  Count Against(const std::vector<std::string>& owed, const std::vector<std::string>& made) const {
    std::map<std::string, int> expected;
    for (const std::string& what : owed) ++expected[what];
    std::map<std::string, int> trades;
    for (const std::string& what : made) ++trades[what];
    std::map<std::string, int> journaled;
    for (const auto& [fill_id, what] : entries_) ++journaled[what];
    Count count;
    for (const auto& [what, n] : expected) count.lost += std::max(0, n - journaled[what]);
    for (const auto& [what, n] : journaled) count.doubled += std::max(0, n - trades[what]);
    return count;
  }

 private:
  std::map<std::string, std::string> entries_;  // fill_id to what the fill is
};

// What the rows change, between the sessions and within them.
struct Row {
  const char* name;
  // The list at the second start, from the first session's list and the
  // fills made while the platform was closed.
  std::function<std::vector<Trade>(const std::vector<Trade>& day, const std::vector<Trade>& closed)>
      second_list;
  bool empty_at_first_call = false;  // the second start sees no fills, then the list loads
  int waiting_at_close = 0;          // how many of the first session's last fills are not answered
  int alike = 0;                     // how many of three partial fills of one order (the last
                                     // ones) are alike in every way
  int trimmed_while_waiting = 0;     // the list trimmed by this many while the last fill waits
  // Fills that the app takes for others: without identifiers, a fill sent
  // after a trim can get the composed fill_id (which holds the index) that
  // a fill of the same order had before it.
  int lost_without_identifiers = 0;
  bool cleared_mid_session = false;  // an account reset while the first session runs
  bool trimmed_mid_session = false;  // the list trimmed by 2 while the first session runs
  bool trimmed_in_flight = false;    // the same while a fill is in flight
  bool capped_mid_session = false;   // the list kept at its length: the oldest fill goes
                                     // as each new one comes, while the first session runs
  bool cleared_in_flight = false;    // the list cleared while a fill is in flight
  // The fill in flight no longer listed, those before it are, less this
  // many trimmed from the front.
  std::optional<int> removed_in_flight;
  bool trimmed_after_start = false;   // the list trimmed by 2 right after the second start
  std::optional<std::string> record;  // the record's bytes at the second start, if changed
  const char* said = "";              // a message of the second session starts with this
  const char* said_first = "";        // and one of the first session
};

std::vector<Trade> Trimmed(const std::vector<Trade>& day, size_t by,
                           const std::vector<Trade>& closed) {
  std::vector<Trade> list(day.begin() + static_cast<std::ptrdiff_t>(by), day.end());
  list.insert(list.end(), closed.begin(), closed.end());
  return list;
}

class ListChangesTest : public ForwarderTest {
 protected:
  Fill FillOf(const Trade& trade, bool identifiers) const {
    return {.symbol = "NQM26",
            .account = "Sim1",
            .id = identifiers ? "T-" + std::to_string(trade.id) : "",
            .order_number = trade.order_number,
            .side = VANTLE_SIDE_BUY,
            .time = start_ + trade.seconds * 1'000'000,
            .quantity = trade.quantity,
            .price = trade.price};
  }
  // What the app journals of a trade, its fill_id aside.
  std::string Journaled(const Trade& trade) const {
    const Fill fill = FillOf(trade, false);
    StudyHost probe(os_);
    probe.trade_account = "Sim1";
    probe.chart_symbol = "NQM26";
    probe.fills = {fill};
    probe.SetYesNo(kInputForwardExisting, true);
    probe.SetText(kInputBaseUrlOverride, kBaseUrl);
    probe.SetText(kInputTokenOverride, kToken);
    const ScopedLocalAppData none(std::nullopt);
    probe.Call(2);
    const std::string body = probe.Started().front().body;
    return body.substr(body.find(",\"instrument\""));
  }

  // A study instance on the chart whose list is that, with an app that
  // journals what it accepts while app_up_ holds.
  std::unique_ptr<StudyHost> Platform(const std::vector<Trade>& list, bool identifiers) {
    auto host = std::make_unique<StudyHost>(os_);
    host->trade_account = "Sim1";
    host->chart_symbol = "NQM26";
    host->now = now_;
    host->SetYesNo(kInputVerboseLogging, false);
    for (const Trade& trade : list) host->fills.push_back(FillOf(trade, identifiers));
    StudyHost* raw = host.get();
    host->transport = [this, raw](const Post& post) {
      if (!app_up_) {
        raw->Deliver("<html>503</html>");
        return true;
      }
      if (post.url.ends_with("/v1/fills")) journal_.Take(post.body);
      raw->Deliver(kAccepted);
      return true;
    };
    return host;
  }

  // Calls for a while, the clock moving 100 ms each call.
  void Run(StudyHost& host, int calls = 80) {
    for (int i = 0; i < calls; ++i) {
      host.AdvanceMs(100);
      now_ = host.now;
      host.Call();
    }
  }

  void Append(StudyHost& host, const std::vector<Trade>& trades, bool identifiers,
              std::vector<std::string>& owed) {
    for (const Trade& trade : trades) {
      host.fills.push_back(FillOf(trade, identifiers));
      owed.push_back(Journaled(trade));
    }
  }

  void RemoveRecords() const {
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(dir_.path()) /
                                    std::filesystem::path("Vantle/resume"),
                                error);
  }

  NativeString RecordPath() const {
    return ResumeFilePath(dir_.path(), ResumeFileName("Sim1|NQM26", ""));
  }

  int64_t start_ = HostTime(2026, 3, 16, 9, 30, 0);
  int64_t now_ = start_;
  bool app_up_ = true;
  Journal journal_;
};

TEST_F(ListChangesTest, NoFillIsLostOrDoubledWhateverTheListDoes) {
  const Row rows[] = {
      {.name = "kept", .second_list = [](const auto& day, const auto&) { return day; }},
      {.name = "appended",
       .second_list = [](const auto& day, const auto& closed) { return Trimmed(day, 0, closed); }},
      {.name = "a new day",
       .second_list = [](const auto&, const auto& closed) { return closed; },
       .said = "Vantle: could not find fill #3 ("},
      {.name = "trimmed by 1",
       .second_list = [](const auto& day, const auto& closed) { return Trimmed(day, 1, closed); },
       .said = "Vantle: resuming after fill #2 ("},
      {.name = "trimmed by 2",
       .second_list = [](const auto& day, const auto& closed) { return Trimmed(day, 2, closed); },
       .said = "Vantle: resuming after fill #1 ("},
      {.name = "cleared",
       .second_list = [](const auto&, const auto&) { return std::vector<Trade>(); },
       .empty_at_first_call = true,
       .said = "Vantle: could not find fill #3 ("},
      {.name = "empty, then loading trimmed",
       .second_list = [](const auto& day, const auto& closed) { return Trimmed(day, 1, closed); },
       .empty_at_first_call = true,
       .said = "Vantle: resuming after fill #2 ("},
      {.name = "partial fills of one order alike, trimmed by 1",
       .second_list = [](const auto& day, const auto& closed) { return Trimmed(day, 1, closed); },
       .alike = 2,
       .said = "Vantle: resuming after fill #2 ("},
      {.name = "partial fills of one order alike, trimmed by 2",
       .second_list = [](const auto& day, const auto& closed) { return Trimmed(day, 2, closed); },
       .alike = 2,
       .said = "Vantle: resuming after fill #1 ("},
      {.name = "partial fills of one order alike, trimmed by 3",
       .second_list = [](const auto& day, const auto& closed) { return Trimmed(day, 3, closed); },
       .alike = 2},
      {.name = "three alike partial fills, two waiting at the close, trimmed by 2",
       .second_list = [](const auto& day, const auto& closed) { return Trimmed(day, 2, closed); },
       .waiting_at_close = 2,
       .alike = 3,
       .lost_without_identifiers = 1,  // the last fill gets the second one's fill_id
       .said = "Vantle: resuming at fill #0 ("},
      {.name = "three alike partial fills, the last waiting while trimmed by 2, then kept",
       .second_list = [](const auto& day, const auto& closed) { return Trimmed(day, 0, closed); },
       .alike = 3,
       .trimmed_while_waiting = 2,
       .said_first = "Vantle: the chart's list of fills changed (2 fills listed, 4 before): the "
                     "last fill that the study settled, #2, is #"},
      {.name = "three alike partial fills, the last waiting while trimmed by 3, then kept",
       .second_list = [](const auto& day, const auto& closed) { return Trimmed(day, 0, closed); },
       .alike = 3,
       .trimmed_while_waiting = 3,
       .said_first = "Vantle: the chart's list of fills changed (1 fill listed, 4 before) and no "
                     "longer lists the last fill that the study settled (#2, made at "
                     "2026-03-16T09:30:10.000Z); the fill listed from its time on is forwarded"},
      {.name = "a fill waiting at the close, trimmed by 1",
       .second_list = [](const auto& day, const auto& closed) { return Trimmed(day, 1, closed); },
       .waiting_at_close = 1,
       .said = "Vantle: resuming at fill #2 ("},
      {.name = "cleared mid-session, then kept",
       .second_list = [](const auto& day, const auto& closed) { return Trimmed(day, 0, closed); },
       .cleared_mid_session = true,
       .said = "Vantle: resuming after fill #2 (",
       .said_first =
           "Vantle: the chart's list of fills changed (3 fills listed, 4 before) and no "
           "longer lists the last fill that the study settled (#3, made at "
           "2026-03-16T09:30:30.000Z); the 3 fills listed from its time on are forwarded"},
      {.name = "trimmed mid-session, then kept",
       .second_list = [](const auto& day, const auto& closed) { return Trimmed(day, 0, closed); },
       .trimmed_mid_session = true,
       .said = "Vantle: resuming after fill #2 (",
       .said_first =
           "Vantle: the chart's list of fills changed (3 fills listed, 4 before): the last "
           "fill that the study settled, #3, is #1 now; forwarding goes on from index 2."},
      {.name = "capped mid-session, then a new day",
       .second_list = [](const auto&, const auto& closed) { return closed; },
       .capped_mid_session = true,
       .said = "Vantle: could not find fill #3 (",
       .said_first =
           "Vantle: the chart's list of fills changed (4 fills listed, 4 before): the last "
           "fill that the study settled, #3, is #2 now; forwarding goes on from index 3."},
      {.name = "trimmed mid-session while a fill is in flight, then kept",
       .second_list = [](const auto& day, const auto& closed) { return Trimmed(day, 0, closed); },
       .trimmed_in_flight = true,
       .said = "Vantle: resuming after fill #3 (",
       .said_first =
           "Vantle: the chart's list of fills changed (3 fills listed, 5 before): the fill "
           "in flight, #4, is #2 now; forwarding goes on from it."},
      {.name = "cleared mid-session while a fill is in flight, then kept",
       .second_list = [](const auto& day, const auto& closed) { return Trimmed(day, 0, closed); },
       .cleared_in_flight = true,
       .said = "Vantle: resuming after fill #0 (",
       .said_first = "Vantle: fill #? (the fill in flight when the list changed, no longer "
                     "listed) accepted by Vantle."},
      {.name = "the fill in flight no longer listed mid-session, then kept",
       .second_list = [](const auto& day, const auto& closed) { return Trimmed(day, 0, closed); },
       .removed_in_flight = 0,
       .said = "Vantle: resuming after fill #4 (",
       .said_first = "Vantle: the chart's list of fills changed (4 fills listed, 5 before): the "
                     "fill in flight, #4, is no longer listed; forwarding goes on from index 4."},
      {.name = "the fill in flight no longer listed and the list trimmed by 1, then kept",
       .second_list = [](const auto& day, const auto& closed) { return Trimmed(day, 0, closed); },
       .removed_in_flight = 1,
       .said = "Vantle: resuming after fill #3 (",
       .said_first = "Vantle: fill #? (the fill in flight when the list changed, no longer "
                     "listed) accepted by Vantle."},
      {.name = "appended, then trimmed by 2 right after the start",
       .second_list = [](const auto& day, const auto& closed) { return Trimmed(day, 0, closed); },
       .trimmed_after_start = true,
       .said = "Vantle: the chart's list of fills changed (4 fills listed, 6 before): the last "
               "fill that the study settled, #3, is #1 now; forwarding goes on from index 2."},
      {.name = "a damaged record, the list kept and appended",
       .second_list = [](const auto& day, const auto& closed) { return Trimmed(day, 0, closed); },
       .record = std::string("{\"binding\":\"Sim1|NQM26\",\"ind"),
       .said = "Vantle: the resume record sierrachart-7ef3dd06ff0b6a8d.json is damaged"},
      {.name = "an empty record, the list kept and appended",
       .second_list = [](const auto& day, const auto& closed) { return Trimmed(day, 0, closed); },
       .record = std::string(),
       .said = "Vantle: the resume record sierrachart-7ef3dd06ff0b6a8d.json is damaged"},
  };
  for (const Row& row : rows) {
    for (const bool identifiers : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (identifiers ? ", with identifiers" : ", without"));
      RemoveRecords();
      journal_ = Journal();
      now_ = start_;
      app_up_ = true;
      WriteDiscovery(kBaseUrl, kToken);
      std::vector<std::string> owed;  // what the journal is to hold at the end

      // The first session: one fill listed before the study first starts
      // (not forwarded, as at every first start), then three while it runs.
      auto first = Platform({{1, 400, 18240.0, -600}}, identifiers);
      Run(*first, 2);
      std::vector<Trade> running{{2, 501, 18250.0, 10},
                                 {3, 502, 18251.0, 20},
                                 {4, 503, 18252.0, 30}};
      if (row.alike > 0) {
        running = {{2, 500, 18250.0, 10, row.alike == 2 ? 2.0 : 1.0},
                   {3, 500, 18250.0, 10},
                   {4, 500, 18250.0, 10}};
      }
      if (row.waiting_at_close > 0 || row.trimmed_while_waiting > 0) {
        const auto waiting = running.end() - std::max(row.waiting_at_close, 1);
        Append(*first, {running.begin(), waiting}, identifiers, owed);
        Run(*first);
        app_up_ = false;  // Vantle goes away: the last fills wait
        Append(*first, {waiting, running.end()}, identifiers, owed);
        Run(*first);
      } else {
        Append(*first, running, identifiers, owed);
        Run(*first);
      }
      if (row.cleared_mid_session) {
        first->fills.clear();
        Run(*first, 3);
        Append(*first, {{5, 504, 18253.0, 40}, {6, 505, 18254.0, 41}, {7, 506, 18255.0, 42}},
               identifiers, owed);
        Run(*first);
      }
      if (row.trimmed_in_flight) {
        Append(*first, {{5, 504, 18253.0, 40}}, identifiers, owed);
        Run(*first, 1);  // fill 504 in flight; its answer comes with the next call
        first->fills.erase(first->fills.begin(), first->fills.begin() + 2);
        Run(*first);
        Append(*first, {{6, 505, 18254.0, 41}}, identifiers, owed);
        Run(*first);
      }
      if (row.cleared_in_flight || row.removed_in_flight) {
        first->SetYesNo(kInputVerboseLogging, true);
        Append(*first, {{5, 504, 18253.0, 40}}, identifiers, owed);
        Run(*first, 1);  // fill 504 in flight; its answer comes with the next call
        if (row.cleared_in_flight) {
          first->fills.clear();
        } else {
          first->fills.pop_back();
          first->fills.erase(first->fills.begin(), first->fills.begin() + *row.removed_in_flight);
        }
        Run(*first, 3);
        Append(*first, {{6, 505, 18254.0, 41}}, identifiers, owed);
        Run(*first);
        for (const std::string& text : first->message_log) {
          EXPECT_EQ(text.find("#-1"), std::string::npos) << text;
          if (row.removed_in_flight.value_or(0) == 0) {  // #3: settled before the change
            EXPECT_NE(text, "Vantle: fill #3 accepted by Vantle.");
          }
        }
      }
      if (row.trimmed_mid_session) {
        first->fills.erase(first->fills.begin(), first->fills.begin() + 2);
        Append(*first, {{5, 504, 18253.0, 40}}, identifiers, owed);
        Run(*first);
      }
      if (row.trimmed_while_waiting > 0) {
        first->fills.erase(first->fills.begin(), first->fills.begin() + row.trimmed_while_waiting);
        Run(*first, 5);
        app_up_ = true;
        Run(*first, 400);  // past the retry delays
      }
      if (row.capped_mid_session) {
        for (const Trade& trade : {Trade{5, 504, 18253.0, 40}, Trade{6, 505, 18254.0, 41}}) {
          first->fills.erase(first->fills.begin());
          Append(*first, {trade}, identifiers, owed);
          Run(*first);
        }
      }
      if (row.said_first[0] != '\0') {
        EXPECT_TRUE(std::any_of(first->message_log.begin(), first->message_log.end(),
                                [&row](const std::string& text) {
                                  return text.starts_with(row.said_first);
                                }))
            << ::testing::PrintToString(first->message_log);
      }
      for (const std::string& text : first->message_log) {
        EXPECT_EQ(text.find("1899-12-30"), std::string::npos) << text;  // no fill made then
      }
      std::vector<Trade> day;  // the list at the close
      for (const Fill& fill : first->fills) {
        day.push_back({std::stoi(fill.id.empty() ? "0" : fill.id.substr(2)), fill.order_number,
                       fill.price, (fill.time - start_) / 1'000'000, fill.quantity});
      }
      first.reset();

      // Closed; two resting orders fill overnight.
      app_up_ = true;
      now_ += 18 * 3600 * 1'000'000LL;
      const std::vector<Trade> closed{{8, 601, 18230.0, 50'000}, {9, 602, 18231.0, 50'060}};
      if (row.record) {
        ASSERT_TRUE(WriteFileBytes(RecordPath(), *row.record));
      }
      const std::vector<Trade> listed = row.second_list(day, closed);
      for (const Trade& trade : closed) {
        const bool shown = std::any_of(listed.begin(), listed.end(),
                                       [&trade](const Trade& t) { return t.id == trade.id; });
        if (shown) owed.push_back(Journaled(trade));
      }

      auto second = Platform(row.empty_at_first_call ? std::vector<Trade>() : listed, identifiers);
      if (row.empty_at_first_call) {
        Run(*second, 3);
        for (const Trade& trade : listed) second->fills.push_back(FillOf(trade, identifiers));
      }
      if (row.trimmed_after_start) {
        Run(*second, 1);  // the start, before anything is forwarded
        second->fills.erase(second->fills.begin(), second->fills.begin() + 2);
      }
      Run(*second);
      // A fill made this morning, while the study runs.
      Append(*second, {{10, 700, 18260.0, 60'000}}, identifiers, owed);
      Run(*second);

      std::vector<std::string> made = owed;
      made.push_back(Journaled({1, 400, 18240.0, -600}));
      const Journal::Count count = journal_.Against(owed, made);
      EXPECT_EQ(count.lost, identifiers ? 0 : row.lost_without_identifiers)
          << journal_.Text() << ::testing::PrintToString(owed);
      EXPECT_EQ(count.doubled, 0);
      if (row.said[0] != '\0') {
        EXPECT_TRUE(
            std::any_of(second->message_log.begin(), second->message_log.end(),
                        [&row](const std::string& text) { return text.starts_with(row.said); }))
            << ::testing::PrintToString(second->message_log);
      }
    }
  }
}

// A settled fill made at the latest date-time a host can give is known by
// that date-time once it is no longer listed: no fill is later than it.
TEST_F(ListChangesTest, SettledFillAtTheLatestDateTimeIsNotAnEarlyOne) {
  WriteDiscovery(kBaseUrl, kToken);
  auto host = Platform({{1, 400, 18240.0, -600}}, true);
  Run(*host, 2);
  std::vector<std::string> owed;
  Append(*host, {{2, 501, 18250.0, 10}}, true, owed);
  host->fills.back().time = std::numeric_limits<int64_t>::max();
  Run(*host);
  host->fills.back() = FillOf({3, 502, 18251.0, 20}, true);
  Run(*host);
  EXPECT_TRUE(std::any_of(host->message_log.begin(), host->message_log.end(),
                          [](const std::string& text) {
                            return text.starts_with(
                                       "Vantle: the chart's list of fills changed (2 fills listed, "
                                       "2 before) and no longer lists the last fill that the "
                                       "study settled (#1, made at ") &&
                                   text.ends_with("); no fill listed is from its time on.");
                          }))
      << ::testing::PrintToString(host->message_log);
}

}  // namespace
}  // namespace vantle::testing
