/*
 * Pins down the values that the study keeps in the host's persistent stores, and the helpers that
 * compute some of them. The key table is compared with a literal copy, with the accessors of
 * ForwarderState and with the table in the bridge guide, so a changed key has to be changed in
 * each place on purpose. Further tests cover the conversion of times to day counts, the djb2 hash,
 * and the binding text of account and symbol together with its hash. The literal table also drives
 * the accessor test, which looks up by name the slot where each value must appear.
 */
#include "study/forwarder_state.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "support/allocation_counter.h"
#include "support/call_host.h"
#include "support/test_support.h"

namespace vantle::testing {
namespace {

// The keys that a bridge persists, as literal numbers: a change here is a
// change of what bridges keep.
struct LiteralKey {
  const char* name;
  Store store;
  int32_t key;
};
// The order matters, because entries are compared with kStateKeys index by index. A key is unique
// only within its store: 33 is place_fill_count among the ints and settled_date_time among the
// doubles, and the two do not share a slot.
constexpr LiteralKey kLiteralKeys[] = {
    {"initialized", Store::kInt, 1},
    {"fill_cursor", Store::kInt, 2},
    {"request_in_flight", Store::kInt, 3},
    {"in_flight_fill_index", Store::kInt, 4},
    {"request_sent_at", Store::kDouble, 5},
    {"retry_not_before", Store::kDouble, 6},
    {"last_answered_net", Store::kInt, 7},
    {"snapshot_answered", Store::kInt, 8},
    {"binding_hash", Store::kInt, 9},
    {"in_flight_is_position", Store::kInt, 10},
    {"in_flight_net", Store::kInt, 11},
    {"position_seen", Store::kInt, 12},
    {"previous_net", Store::kInt, 13},
    {"hold_tracked", Store::kInt, 14},
    {"excursion_pending", Store::kInt, 15},
    {"hold_high_price", Store::kDouble, 16},
    {"hold_high_time", Store::kDouble, 17},
    {"hold_low_price", Store::kDouble, 18},
    {"hold_low_time", Store::kDouble, 19},
    {"symbol_mismatch_reported", Store::kInt, 20},
    {"hold_partial", Store::kInt, 21},
    {"excursion_partial", Store::kInt, 22},
    {"problem_shown", Store::kInt, 23},
    {"account_filter_hash", Store::kInt, 24},
    {"filter_skip_shown", Store::kInt, 25},
    {"resume_record", Store::kInt, 26},
    {"resume_retry_not_before", Store::kDouble, 27},
    {"initial_binding_hash", Store::kInt, 28},
    {"sent_token_hash", Store::kInt, 30},
    {"sent_token_length", Store::kInt, 31},
    {"start_fill_count", Store::kInt, 32},
    {"place_fill_count", Store::kInt, 33},
    {"place_cursor", Store::kInt, 34},
    {"settled_identity", Store::kInt, 35},
    {"settled_date_time", Store::kDouble, 33},
    {"next_identity", Store::kDouble, 34},
    {"start_waits_for_fills", Store::kDouble, 35},
    {"hold_high_float", Store::kDouble, 39},
    {"hold_low_float", Store::kDouble, 40},
    {"status_facts", Store::kInt, 36},
    {"status_since_fill", Store::kInt, 37},
    {"status_shown", Store::kInt, 38},
    {"status_shown_count", Store::kInt, 39},
    {"status_since", Store::kDouble, 36},
    {"status_last_fill", Store::kDouble, 37},
    {"status_shown_time", Store::kDouble, 38},
    {"notices_told", Store::kInt, 40},
    {"clear_text_address", Store::kInt, 41},
};

// Every value of the state, reached through its part by its name.
struct IntAccessor {
  // The getter returns a reference, so that one accessor serves to read the value, to write it and
  // to compare its address with the host's slot.
  const char* name;
  int32_t& (*get)(const ForwarderState&);
};
struct DoubleAccessor {
  const char* name;
  double& (*get)(const ForwarderState&);
};
// The name is a template argument of Int and Double and must be known at compile time, so a loop
// over strings could not reach the values. The macro makes one captureless lambda per value, which
// converts to a plain function pointer, and uses the same literal for the label and the lookup, so
// the two cannot drift apart.
#define VANTLE_INT(part, name)                                                   \
  IntAccessor {                                                                  \
    name, [](const ForwarderState& s) -> int32_t& { return s.part.Int<name>(); } \
  }
#define VANTLE_DOUBLE(part, name)                                                  \
  DoubleAccessor {                                                                 \
    name, [](const ForwarderState& s) -> double& { return s.part.Double<name>(); } \
  }
// The first argument is the part of the state through which the value is reached. A new int value
// needs a line here, or the count in the table test no longer adds up.
const IntAccessor kIntAccessors[] = {
    VANTLE_INT(forwarding, "initialized"),
    VANTLE_INT(forwarding, "fill_cursor"),
    VANTLE_INT(forwarding, "binding_hash"),
    VANTLE_INT(forwarding, "initial_binding_hash"),
    VANTLE_INT(forwarding, "start_fill_count"),
    VANTLE_INT(forwarding, "place_fill_count"),
    VANTLE_INT(forwarding, "place_cursor"),
    VANTLE_INT(forwarding, "settled_identity"),
    VANTLE_INT(forwarding, "account_filter_hash"),
    VANTLE_INT(request, "request_in_flight"),
    VANTLE_INT(request, "in_flight_is_position"),
    VANTLE_INT(request, "in_flight_fill_index"),
    VANTLE_INT(request, "in_flight_net"),
    VANTLE_INT(request, "sent_token_hash"),
    VANTLE_INT(request, "sent_token_length"),
    VANTLE_INT(snapshots, "last_answered_net"),
    VANTLE_INT(snapshots, "snapshot_answered"),
    VANTLE_INT(hold, "position_seen"),
    VANTLE_INT(hold, "previous_net"),
    VANTLE_INT(hold, "hold_tracked"),
    VANTLE_INT(hold, "hold_partial"),
    VANTLE_INT(hold, "excursion_pending"),
    VANTLE_INT(hold, "excursion_partial"),
    VANTLE_INT(resume, "resume_record"),
    VANTLE_INT(status, "status_facts"),
    VANTLE_INT(status, "status_since_fill"),
    VANTLE_INT(status, "status_shown"),
    VANTLE_INT(status, "status_shown_count"),
};
const DoubleAccessor kDoubleAccessors[] = {
    VANTLE_DOUBLE(forwarding, "settled_date_time"),
    VANTLE_DOUBLE(forwarding, "next_identity"),
    VANTLE_DOUBLE(forwarding, "start_waits_for_fills"),
    VANTLE_DOUBLE(request, "request_sent_at"),
    VANTLE_DOUBLE(request, "retry_not_before"),
    VANTLE_DOUBLE(hold, "hold_high_price"),
    VANTLE_DOUBLE(hold, "hold_high_time"),
    VANTLE_DOUBLE(hold, "hold_low_price"),
    VANTLE_DOUBLE(hold, "hold_low_time"),
    VANTLE_DOUBLE(hold, "hold_high_float"),
    VANTLE_DOUBLE(hold, "hold_low_float"),
    VANTLE_DOUBLE(resume, "resume_retry_not_before"),
    VANTLE_DOUBLE(status, "status_since"),
    VANTLE_DOUBLE(status, "status_last_fill"),
    VANTLE_DOUBLE(status, "status_shown_time"),
};
#undef VANTLE_INT
#undef VANTLE_DOUBLE

// Matching the store as well as the name catches a value listed among the accessors of the wrong
// type. A miss is reported without ending the test; the 0 returned then is a key that no entry
// uses.
int32_t LiteralKeyOf(Store store, std::string_view name) {
  for (const LiteralKey& entry : kLiteralKeys) {
    if (entry.store == store && entry.name == name) return entry.key;
  }
  ADD_FAILURE() << "no literal key for " << name;
  return 0;
}

TEST(StateKeys, TheTableHoldsTheKeysThatBridgesPersist) {
  // This has to stop the test on a mismatch, since the loop below indexes kStateKeys with the
  // positions of the literal table.
  ASSERT_EQ(std::size(kStateKeys), std::size(kLiteralKeys));
  for (size_t i = 0; i < std::size(kLiteralKeys); ++i) {
    SCOPED_TRACE(kLiteralKeys[i].name);
    EXPECT_EQ(kStateKeys[i].name, kLiteralKeys[i].name);
    EXPECT_EQ(kStateKeys[i].store, kLiteralKeys[i].store);
    EXPECT_EQ(kStateKeys[i].key, kLiteralKeys[i].key);
    EXPECT_FALSE(kStateKeys[i].meaning.empty());
  }
  // The values of the notices are reached as notices (notices_test.cpp).
  constexpr size_t kNoticeValues = 5;
  // With 28 int accessors, 15 double accessors and 5 notice values the sum is 48, the length of
  // the table. The five without an accessor here are symbol_mismatch_reported, problem_shown,
  // filter_skip_shown, notices_told and clear_text_address.
  EXPECT_EQ(std::size(kIntAccessors) + std::size(kDoubleAccessors) + kNoticeValues,
            std::size(kStateKeys))
      << "every value of the table has its accessor";
}

TEST(ForwarderState, EveryFieldIsTheHostValueOfItsKeyInItsOwnStore) {
  // The host's study function does nothing, so the stores change only through the writes of this
  // test.
  MemoryHost host([](vantle_host*) {});
  const ForwarderState state{HostView(host.Record())};

  for (const auto& [name, get] : kIntAccessors) EXPECT_EQ(get(state), 0) << name;
  for (const auto& [name, get] : kDoubleAccessors) EXPECT_EQ(get(state), 0.0) << name;

  // Written through the state, seen by the host under the field's key, and
  // under no other key of either store.
  std::array<int32_t, MemoryHost::kPersistentSlots> ints{};
  std::array<double, MemoryHost::kPersistentSlots> doubles{};
  // Each slot gets a value derived from its key, so a write that lands in the wrong place shows
  // up. For key 33 the int store should hold 1033 and the double store 33.5.
  for (const auto& [name, get] : kIntAccessors) {
    const int32_t key = LiteralKeyOf(Store::kInt, name);
    get(state) = 1000 + key;
    ints[static_cast<size_t>(key)] = 1000 + key;
  }
  for (const auto& [name, get] : kDoubleAccessors) {
    const int32_t key = LiteralKeyOf(Store::kDouble, name);
    get(state) = 0.5 + key;
    doubles[static_cast<size_t>(key)] = 0.5 + key;
  }
  // Walks over all slots and not just the written ones: a slot without an accessor, such as int
  // key 29, must still be 0 in the host.
  for (int32_t key = 0; key < MemoryHost::kPersistentSlots; ++key) {
    SCOPED_TRACE(key);
    EXPECT_EQ(host.Int(key), ints[static_cast<size_t>(key)]);
    EXPECT_EQ(host.Double(key), doubles[static_cast<size_t>(key)]);
  }

  // Written by the host, read in place through the state: nothing is cached.
  for (const auto& [name, get] : kIntAccessors) {
    const int32_t key = LiteralKeyOf(Store::kInt, name);
    // The new value differs from the 1000 + key written before, so a state that kept a copy would
    // return the old number.
    host.Int(key) = -key;
    EXPECT_EQ(get(state), -key) << name;
    EXPECT_EQ(&get(state), &host.Int(key)) << name;
  }
  for (const auto& [name, get] : kDoubleAccessors) {
    const int32_t key = LiteralKeyOf(Store::kDouble, name);
    // Multiples of a quarter are exact in binary, which is why the doubles can be compared with
    // EXPECT_EQ.
    host.Double(key) = -0.25 * key;
    EXPECT_EQ(get(state), -0.25 * key) << name;
  }
}

TEST(ForwarderState, DayCountIsMicrosecondsOverADay) {
  // The dates fix where the count starts: 15 March 2026 is day 46096, counted from 30 December
  // 1899, and noon adds 0.5. The negative case shows that fractions survive below zero, where an
  // integer division would give 0.
  const std::pair<int64_t, double> cases[] = {
      {0, 0.0},
      {86'400'000'000, 1.0},
      {-43'200'000'000, -0.5},
      {HostTime(2026, 3, 15, 12), 46096.5},
      {HostTime(2026, 3, 15, 0, 0, 3), 46096.0 + 3.0 / 86400.0},
  };
  for (const auto& [time, days] : cases) EXPECT_DOUBLE_EQ(DayCount(time), days) << time;
  // A single microsecond must not be lost to rounding to whole seconds or milliseconds, so it is
  // compared exactly.
  EXPECT_EQ(DayCount(1), 1.0 / 86400000000.0);
}

// The hash starts at 5381 and, for each byte, multiplies by 33 and adds the byte, modulo 2^32.
// After "S" (83) it is 5381 * 33 + 83 = 177656; after "Sim1" it has already wrapped, from
// 6384541663 to 2089574367. Hashes of this kind are kept in the persistent stores, so a different
// result would make a stored binding look changed.
TEST(Djb2Hash, KnownValuesAndPartsHashLikeTheWhole) {
  // Also requires that the hash can be computed at compile time.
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
    // Splits the text at every position, both ends included, so that an empty first part and an
    // empty second part are covered too. This property lets a text be hashed piece by piece
    // without being joined first.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      const std::string_view view(text);
      EXPECT_EQ(Djb2Extend(Djb2Hash(view.substr(0, cut)), view.substr(cut)), hash);
    }
  }
}

// The three texts that the host gives, followed by the two results expected from them.
struct BindingCase {
  const char* account;
  const char* trade_symbol;  // nullptr: the host gives no text
  const char* chart_symbol;
  const char* chart_trade_symbol;
  const char* binding;
};

// The trade symbol wins when it has text; a null or empty one falls back to the chart symbol. The
// binding is the account, a bar and that symbol, and null texts count as empty, so a host that
// gives nothing yields "|" and not a failure.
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
    // Everything else in the record stays null, including its function pointers, so code that
    // called back into the host here would not get through the test.
    record.trade_account = c.account;
    record.trade_symbol = c.trade_symbol;
    record.chart_symbol = c.chart_symbol;
    const HostView view(&record);
    EXPECT_EQ(view.ChartTradeSymbol(), c.chart_trade_symbol);
    // EXPECT_STREQ tells a null pointer from an empty text, so this also requires "" and not null
    // when the host has no symbol.
    EXPECT_STREQ(view.ChartTradeSymbolCString(), c.chart_trade_symbol);
    EXPECT_EQ(BindingText(view), c.binding);
    EXPECT_EQ(BindingHash(view), Djb2Hash(c.binding));
  }
}

TEST(Binding, HashOfTheBindingAllocatesNothing) {
  CallHost host;
  // The lengths matter: a std::string built from a short text may fit in its internal buffer, and
  // the allocation that the test looks for would then not happen.
  host.trade_account = "a trade account name longer than any short-string buffer";
  host.trade_symbol = "a trade symbol that is also longer than a short-string buffer";
  host.Run([&](HostView view) {
    AllocationCounter allocations;
    const uint32_t hash = BindingHash(view);
    // The count has to be read before BindingText runs, because the same counter goes on counting.
    // The later check that it rises shows that the 0 was not due to a counter that sees nothing.
    EXPECT_EQ(allocations.count(), 0);
    const std::string text = BindingText(view);
    EXPECT_GT(allocations.count(), 0) << "the counter sees the text being built";
    EXPECT_EQ(hash, Djb2Hash(text));
  });
}

}  // namespace
}  // namespace vantle::testing

namespace vantle::testing {
namespace {

// The cells of a row of a Markdown table; "\|" stands for a bar inside a cell.
std::vector<std::string> TableCells(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  // Starts after the leading bar. A cell is stored when its closing bar is reached, so "| 1 | int
  // |" gives "1" and "int", and text after the last bar is dropped.
  for (size_t i = 1; i < line.size(); ++i) {
    // Must be tested before the plain bar, or an escaped one would end the cell. The extra step
    // passes over the bar: "a \| b" becomes "a | b" in one cell.
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (line[i] == '|') {
      const size_t first = cell.find_first_not_of(' ');
      const size_t last = cell.find_last_not_of(' ');
      // A cell of nothing but spaces has no first character; substr would throw for that position,
      // so it becomes an empty text.
      cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
      cell.clear();
    } else {
      cell += line[i];
    }
  }
  return cells;
}

TEST(StateKeys, TheBridgeGuideListsEveryKeyAsTheCodeDoes) {
#ifdef _WIN32
  std::ifstream guide("Z:" VANTLE_BRIDGE_GUIDE_PATH, std::ios::binary);
#else
  std::ifstream guide(VANTLE_BRIDGE_GUIDE_PATH, std::ios::binary);
#endif
  ASSERT_TRUE(guide) << VANTLE_BRIDGE_GUIDE_PATH;
  std::string line;
  // Reads up to the heading row, which has to match character for character. The loop also ends
  // when the file runs out, and the check of the stream after it tells the two apart.
  while (std::getline(guide, line) &&
         line != "| key | store | field | meaning | keep across a restart? |") {
  }
  ASSERT_TRUE(guide) << "the guide's table of keys";
  std::getline(guide, line);  // |---|
  size_t row = 0;
  // The table ends at the first line that does not start with a bar.
  while (std::getline(guide, line) && line.starts_with("|")) {
    const std::vector<std::string> cells = TableCells(line);
    // Stops the test on a malformed row, because the cells are indexed up to 4 below. The next
    // check does the same for a row beyond the end of kStateKeys.
    ASSERT_EQ(cells.size(), 5u) << line;
    ASSERT_LT(row, std::size(kStateKeys)) << line;
    const StateKey& entry = kStateKeys[row++];
    SCOPED_TRACE(entry.name);
    // An entry that covers several slots is written as a range with both ends included: key 10
    // with a count of 3 would read "10 to 12".
    EXPECT_EQ(cells[0], entry.count == 1 ? std::to_string(entry.key)
                                         : std::to_string(entry.key) + " to " +
                                               std::to_string(entry.key + entry.count - 1));
    EXPECT_EQ(cells[1], entry.store == Store::kInt ? "int" : "double");
    EXPECT_EQ(cells[2], "`" + std::string(entry.name) + "`");
    EXPECT_EQ(cells[3], entry.meaning);
    // Only the start of the cell is fixed, so the guide may add an explanation after "no" or
    // "harmless".
    EXPECT_TRUE(
        cells[4].starts_with(entry.across_restart == AcrossRestart::kReset ? "no" : "harmless"))
        << cells[4];
  }
  // Catches a guide that stops early; the loop alone would accept a table with its last rows
  // missing.
  EXPECT_EQ(row, std::size(kStateKeys)) << "the guide lists every key";
}

}  // namespace
}  // namespace vantle::testing
