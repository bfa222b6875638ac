// Every value that the study keeps in the host's two persistent stores, in
// one table: its key, its store, its name, what it means, and whether a
// bridge may keep it across a platform restart. The accessors of the state
// (host/study_state.h) find their keys here by name, at compile time, and
// the bridge guide's table is held against this one by a test.
//
// Keys 1 to 25 are those of the first release; a bridge persists them, so
// they keep their numbers and meanings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantle {

enum class Store : uint8_t { kInt, kDouble };

// Whether a bridge that keeps the stores across a platform restart may keep
// this value too.
enum class AcrossRestart : uint8_t {
  kReset,     // no: it describes the session that ended with the platform
  kHarmless,  // it may: the study sets it again or reads it only for a comparison
};

// The part of the state (host/study_state.h) that a value belongs to.
enum class StatePart : uint8_t {
  kForwarding,
  kRequest,
  kSnapshots,
  kHold,
  kResume,
  kNotices,
  kStatus,
};

struct StateKey {
  std::string_view name;
  Store store;
  int32_t key;
  StatePart part;
  AcrossRestart across_restart;
  std::string_view meaning;
  int32_t count = 1;  // the value takes keys key to key + count - 1
};

// One row a line, as a table reads.
// clang-format off
inline constexpr StateKey kStateKeys[] = {
    {"initialized", Store::kInt, 1, StatePart::kForwarding, AcrossRestart::kReset, "the first call's set-up is done"},
    {"fill_cursor", Store::kInt, 2, StatePart::kForwarding, AcrossRestart::kReset, "index of the next fill to examine"},
    {"request_in_flight", Store::kInt, 3, StatePart::kRequest, AcrossRestart::kReset, "a request was started and not yet answered"},
    {"in_flight_fill_index", Store::kInt, 4, StatePart::kRequest, AcrossRestart::kReset, "the fill of that request"},
    {"request_sent_at", Store::kDouble, 5, StatePart::kRequest, AcrossRestart::kReset, "when it was started (host time in days)"},
    {"retry_not_before", Store::kDouble, 6, StatePart::kRequest, AcrossRestart::kReset, "the retry gate (host time in days)"},
    {"last_answered_net", Store::kInt, 7, StatePart::kSnapshots, AcrossRestart::kReset, "the net position that Vantle last accepted"},
    {"snapshot_answered", Store::kInt, 8, StatePart::kSnapshots, AcrossRestart::kReset, "7 holds a value"},
    {"binding_hash", Store::kInt, 9, StatePart::kForwarding, AcrossRestart::kHarmless, "hash of `<trade account>|<symbol>`"},
    {"in_flight_is_position", Store::kInt, 10, StatePart::kRequest, AcrossRestart::kReset, "the request in flight is a position snapshot"},
    {"in_flight_net", Store::kInt, 11, StatePart::kRequest, AcrossRestart::kReset, "its net position"},
    {"position_seen", Store::kInt, 12, StatePart::kHold, AcrossRestart::kReset, "a position has been read"},
    {"previous_net", Store::kInt, 13, StatePart::kHold, AcrossRestart::kReset, "the net position of the last call"},
    {"hold_tracked", Store::kInt, 14, StatePart::kHold, AcrossRestart::kReset, "a hold's high and low are being tracked"},
    {"excursion_pending", Store::kInt, 15, StatePart::kHold, AcrossRestart::kReset, "a finished hold's excursion waits for its snapshot"},
    {"hold_high_price", Store::kDouble, 16, StatePart::kHold, AcrossRestart::kReset, "the hold's high"},
    {"hold_high_time", Store::kDouble, 17, StatePart::kHold, AcrossRestart::kReset, "when the high was seen (UTC in days)"},
    {"hold_low_price", Store::kDouble, 18, StatePart::kHold, AcrossRestart::kReset, "the hold's low"},
    {"hold_low_time", Store::kDouble, 19, StatePart::kHold, AcrossRestart::kReset, "when the low was seen (UTC in days)"},
    {"symbol_mismatch_reported", Store::kInt, 20, StatePart::kNotices, AcrossRestart::kReset, "a once-flag of a message"},
    {"hold_partial", Store::kInt, 21, StatePart::kHold, AcrossRestart::kReset, "tracking began inside a hold"},
    {"excursion_partial", Store::kInt, 22, StatePart::kHold, AcrossRestart::kReset, "the pending excursion is partial"},
    {"problem_shown", Store::kInt, 23, StatePart::kNotices, AcrossRestart::kReset, "a once-flag: a problem was shown in the message log"},
    {"account_filter_hash", Store::kInt, 24, StatePart::kForwarding, AcrossRestart::kHarmless, "hash of the account filter text"},
    {"filter_skip_shown", Store::kInt, 25, StatePart::kNotices, AcrossRestart::kReset, "a once-flag of the account filter's message"},
    {"resume_record", Store::kInt, 26, StatePart::kResume, AcrossRestart::kReset, "what this instance last left in the resume record"},
    {"resume_retry_not_before", Store::kDouble, 27, StatePart::kResume, AcrossRestart::kReset, "when a failed write of the resume record is tried again"},
    {"initial_binding_hash", Store::kInt, 28, StatePart::kForwarding, AcrossRestart::kReset, "the binding at the first call that looked up a resume record"},
    {"sent_token_hash", Store::kInt, 30, StatePart::kRequest, AcrossRestart::kHarmless, "hash of the token of the latest request, to hide it in quoted answers"},
    {"sent_token_length", Store::kInt, 31, StatePart::kRequest, AcrossRestart::kHarmless, "length of that token in bytes"},
    {"start_fill_count", Store::kInt, 32, StatePart::kForwarding, AcrossRestart::kReset, "the fill count that a start not yet done first saw, plus 1; 0: none"},
    {"place_fill_count", Store::kInt, 33, StatePart::kForwarding, AcrossRestart::kReset, "the fill count when the study last took note of where forwarding stands, plus 1; 0: not yet"},
    {"place_cursor", Store::kInt, 34, StatePart::kForwarding, AcrossRestart::kReset, "the fill cursor then"},
    {"settled_identity", Store::kInt, 35, StatePart::kForwarding, AcrossRestart::kReset, "hash of what the fill before that cursor is (the last settled fill)"},
    {"settled_date_time", Store::kDouble, 33, StatePart::kForwarding, AcrossRestart::kReset, "the host date-time of that fill, in microseconds"},
    {"next_identity", Store::kDouble, 34, StatePart::kForwarding, AcrossRestart::kReset, "hash of what the fill at that cursor is, when one is listed there (a 32-bit value)"},
    {"start_waits_for_fills", Store::kDouble, 35, StatePart::kForwarding, AcrossRestart::kReset, "1: the first call listed no fills, and the resume record is looked up once fills are listed"},
    {"hold_high_float", Store::kDouble, 39, StatePart::kHold, AcrossRestart::kReset, "the host's float price whose decimal the high is; 0: the high is the average price"},
    {"hold_low_float", Store::kDouble, 40, StatePart::kHold, AcrossRestart::kReset, "the host's float price whose decimal the low is; 0: the low is the average price"},
    {"status_facts", Store::kInt, 36, StatePart::kStatus, AcrossRestart::kReset, "what the state line says of the requests: why the latest failed (0: none since an answer), plus 256 when the token goes in clear text"},
    {"status_since_fill", Store::kInt, 37, StatePart::kStatus, AcrossRestart::kReset, "the fill whose time status_since holds, plus 1; 0: none"},
    {"status_shown", Store::kInt, 38, StatePart::kStatus, AcrossRestart::kReset, "the state line shown last: its kind, reason and clear-text mark (0: none shown)"},
    {"status_shown_count", Store::kInt, 39, StatePart::kStatus, AcrossRestart::kReset, "the count of waiting fills in that line"},
    {"status_since", Store::kDouble, 36, StatePart::kStatus, AcrossRestart::kReset, "host time of the oldest waiting fill (whole seconds)"},
    {"status_last_fill", Store::kDouble, 37, StatePart::kStatus, AcrossRestart::kReset, "host time of the last fill that Vantle confirmed (whole seconds; 0: none)"},
    {"status_shown_time", Store::kDouble, 38, StatePart::kStatus, AcrossRestart::kReset, "the second of the day in the state line shown last (below 0: none)"},
    {"notices_told", Store::kInt, 40, StatePart::kNotices, AcrossRestart::kReset, "once-flags of the study's own notices: 1 a call stopped by an error was reported, 2 the resume record could not be kept up to date"},
    {"clear_text_address", Store::kInt, 41, StatePart::kNotices, AcrossRestart::kReset, "the base URL last warned of for sending the token in clear text: its length plus one (0: none), the low and high halves of its 64-bit FNV-1a hash, then its first 80 bytes, four in each value", 23},
};
// clang-format on

namespace state_keys_detail {
// Not a constant expression: naming a key that the table lacks fails to
// compile.
inline int32_t NoSuchKey() noexcept { return -1; }
}  // namespace state_keys_detail

// The entry of the named value of a store.
consteval const StateKey& EntryOf(Store store, std::string_view name) {
  for (const StateKey& entry : kStateKeys) {
    if (entry.store == store && entry.name == name) return entry;
  }
  return kStateKeys[state_keys_detail::NoSuchKey()];
}

// The (first) key of the named value of a store.
consteval int32_t KeyOf(Store store, std::string_view name) { return EntryOf(store, name).key; }

// The part of the state that the named value of a store belongs to.
consteval StatePart PartOf(Store store, std::string_view name) { return EntryOf(store, name).part; }

// How many keys the named value of a store takes.
consteval int32_t KeyCountOf(Store store, std::string_view name) {
  return EntryOf(store, name).count;
}

// No two values share a name, and none shares a key within its store; every
// key lies in the 0 to 63 that a host keeps at least.
consteval bool StateKeysAreDistinct() {
  constexpr std::size_t count = sizeof kStateKeys / sizeof kStateKeys[0];
  for (std::size_t i = 0; i < count; ++i) {
    if (kStateKeys[i].key < 0 || kStateKeys[i].key + kStateKeys[i].count > 64) return false;
    for (std::size_t j = i + 1; j < count; ++j) {
      if (kStateKeys[i].name == kStateKeys[j].name) return false;
      const StateKey& a = kStateKeys[i];
      const StateKey& b = kStateKeys[j];
      if (a.store == b.store && a.key < b.key + b.count && b.key < a.key + a.count) return false;
    }
  }
  return true;
}
static_assert(StateKeysAreDistinct());

}  // namespace vantle
