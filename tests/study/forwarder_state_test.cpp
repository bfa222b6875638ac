#include "study/forwarder_state.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "support/allocation_counter.h"
#include "support/call_host.h"
#include "support/test_support.h"

namespace vantle::testing {
namespace {

using IntField = int32_t& (ForwarderState::*)() const noexcept;
using DoubleField = double& (ForwarderState::*)() const noexcept;

struct IntFieldKey {
  const char* name;
  IntField field;
  int32_t key;
};
struct DoubleFieldKey {
  const char* name;
  DoubleField field;
  int32_t key;
};

constexpr IntFieldKey kIntFields[] = {
    {"initialized", &ForwarderState::initialized, 1},
    {"fill_cursor", &ForwarderState::fill_cursor, 2},
    {"request_in_flight", &ForwarderState::request_in_flight, 3},
    {"in_flight_fill_index", &ForwarderState::in_flight_fill_index, 4},
    {"last_answered_net", &ForwarderState::last_answered_net, 7},
    {"snapshot_answered", &ForwarderState::snapshot_answered, 8},
    {"binding_hash", &ForwarderState::binding_hash, 9},
    {"in_flight_is_position", &ForwarderState::in_flight_is_position, 10},
    {"in_flight_net", &ForwarderState::in_flight_net, 11},
    {"position_seen", &ForwarderState::position_seen, 12},
    {"previous_net", &ForwarderState::previous_net, 13},
    {"hold_tracked", &ForwarderState::hold_tracked, 14},
    {"excursion_pending", &ForwarderState::excursion_pending, 15},
    {"symbol_mismatch_reported", &ForwarderState::symbol_mismatch_reported, 20},
    {"hold_partial", &ForwarderState::hold_partial, 21},
    {"excursion_partial", &ForwarderState::excursion_partial, 22},
    {"problem_shown", &ForwarderState::problem_shown, 23},
    {"account_filter_hash", &ForwarderState::account_filter_hash, 24},
    {"filter_skip_shown", &ForwarderState::filter_skip_shown, 25},
    {"resume_record", &ForwarderState::resume_record, 26},
    {"resume_problem_shown", &ForwarderState::resume_problem_shown, 27},
    {"initial_binding_hash", &ForwarderState::initial_binding_hash, 28},
    {"legacy_record_taken", &ForwarderState::legacy_record_taken, 29},
    {"sent_token_hash", &ForwarderState::sent_token_hash, 30},
    {"sent_token_length", &ForwarderState::sent_token_length, 31},
    {"stopped_call_shown", &ForwarderState::stopped_call_shown, 40},
    {"clear_text_warned", &ForwarderState::clear_text_warned, 41},
};

constexpr DoubleFieldKey kDoubleFields[] = {
    {"request_sent_at", &ForwarderState::request_sent_at, 5},
    {"retry_not_before", &ForwarderState::retry_not_before, 6},
    {"hold_high_price", &ForwarderState::hold_high_price, 16},
    {"hold_high_time", &ForwarderState::hold_high_time, 17},
    {"hold_low_price", &ForwarderState::hold_low_price, 18},
    {"hold_low_time", &ForwarderState::hold_low_time, 19},
    {"resume_retry_not_before", &ForwarderState::resume_retry_not_before, 27},
};

TEST(ForwarderState, EveryFieldIsTheHostValueOfItsKeyInItsOwnStore) {
  MemoryHost host([](vantle_host*) {});
  const ForwarderState state{HostView(host.Record())};

  for (const auto& [name, field, key] : kIntFields) EXPECT_EQ((state.*field)(), 0) << name;
  for (const auto& [name, field, key] : kDoubleFields) EXPECT_EQ((state.*field)(), 0.0) << name;

  // Written through the state, seen by the host under the field's key, and
  // under no other key of either store.
  for (const auto& [name, field, key] : kIntFields) (state.*field)() = 1000 + key;
  for (const auto& [name, field, key] : kDoubleFields) (state.*field)() = 0.5 + key;
  std::array<int32_t, MemoryHost::kPersistentSlots> ints{};
  std::array<double, MemoryHost::kPersistentSlots> doubles{};
  for (const auto& entry : kIntFields) ints[static_cast<size_t>(entry.key)] = 1000 + entry.key;
  for (const auto& entry : kDoubleFields) doubles[static_cast<size_t>(entry.key)] = 0.5 + entry.key;
  for (int32_t key = 0; key < MemoryHost::kPersistentSlots; ++key) {
    SCOPED_TRACE(key);
    EXPECT_EQ(host.Int(key), ints[static_cast<size_t>(key)]);
    EXPECT_EQ(host.Double(key), doubles[static_cast<size_t>(key)]);
  }

  // Written by the host, read in place through the state: nothing is cached.
  for (const auto& [name, field, key] : kIntFields) {
    host.Int(key) = -key;
    EXPECT_EQ((state.*field)(), -key) << name;
    EXPECT_EQ(&(state.*field)(), &host.Int(key)) << name;
  }
  for (const auto& [name, field, key] : kDoubleFields) {
    host.Double(key) = -0.25 * key;
    EXPECT_EQ((state.*field)(), -0.25 * key) << name;
  }
}

TEST(ForwarderState, DayCountIsMicrosecondsOverADay) {
  const std::pair<int64_t, double> cases[] = {
      {0, 0.0},
      {86'400'000'000, 1.0},
      {-43'200'000'000, -0.5},
      {HostTime(2026, 3, 15, 12), 46096.5},
      {HostTime(2026, 3, 15, 0, 0, 3), 46096.0 + 3.0 / 86400.0},
  };
  for (const auto& [time, days] : cases) EXPECT_DOUBLE_EQ(DayCount(time), days) << time;
  EXPECT_EQ(DayCount(1), 1.0 / 86400000000.0);
}

TEST(Djb2Hash, KnownValuesAndPartsHashLikeTheWhole) {
  static_assert(Djb2Hash("Sim1|NQM26") == 3338889551u);
  const std::pair<std::string, uint32_t> cases[] = {
      {"Sim1|NQM26", 3338889551u},
      {"Sim1|NQ 06-26", 3703999413u},
      {"", 5381u},
      {"J\xC3\xBCrgen|NQ \xE2\x80\x94 06", 4203208881u},  // bytes of 128 and above count unsigned
      {std::string(40, '\xFF'), 3852076125u},             // wraps modulo 2^32
  };
  for (const auto& [text, hash] : cases) {
    EXPECT_EQ(Djb2Hash(text), hash) << text;
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      const std::string_view view(text);
      EXPECT_EQ(Djb2Extend(Djb2Hash(view.substr(0, cut)), view.substr(cut)), hash);
    }
  }
}

struct BindingCase {
  const char* account;
  const char* trade_symbol;  // nullptr: the host gives no text
  const char* chart_symbol;
  const char* chart_trade_symbol;
  const char* binding;
};

TEST(Binding, ChartTradeSymbolAndBindingTextWithTheirHash) {
  const BindingCase cases[] = {
      {"Sim1", "", "ESU25", "ESU25", "Sim1|ESU25"},
      {"Sim1", "ESU25.CME", "ESU25", "ESU25.CME", "Sim1|ESU25.CME"},
      {"Sim1", "ESU25.CME", "", "ESU25.CME", "Sim1|ESU25.CME"},
      {"Sim1", nullptr, "NQM26", "NQM26", "Sim1|NQM26"},
      {nullptr, nullptr, nullptr, "", "|"},
      {" Sim1 ", " NQM26", "x", " NQM26", " Sim1 | NQM26"},  // nothing trimmed
      {"Konto \xC3\xA9", "NQ 06-26", "NQM26", "NQ 06-26", "Konto \xC3\xA9|NQ 06-26"},
  };
  for (const BindingCase& c : cases) {
    SCOPED_TRACE(c.binding);
    // Only the chart's texts are read.
    vantle_host record{};
    record.trade_account = c.account;
    record.trade_symbol = c.trade_symbol;
    record.chart_symbol = c.chart_symbol;
    const HostView view(&record);
    EXPECT_EQ(view.ChartTradeSymbol(), c.chart_trade_symbol);
    EXPECT_STREQ(view.ChartTradeSymbolCString(), c.chart_trade_symbol);
    EXPECT_EQ(BindingText(view), c.binding);
    EXPECT_EQ(BindingHash(view), Djb2Hash(c.binding));
  }
}

TEST(Binding, HashOfTheBindingAllocatesNothing) {
  CallHost host;
  host.trade_account = "a trade account name longer than any short-string buffer";
  host.trade_symbol = "a trade symbol that is also longer than a short-string buffer";
  host.Run([&](HostView view) {
    AllocationCounter allocations;
    const uint32_t hash = BindingHash(view);
    EXPECT_EQ(allocations.count(), 0);
    const std::string text = BindingText(view);
    EXPECT_GT(allocations.count(), 0) << "the counter sees the text being built";
    EXPECT_EQ(hash, Djb2Hash(text));
  });
}

}  // namespace
}  // namespace vantle::testing
