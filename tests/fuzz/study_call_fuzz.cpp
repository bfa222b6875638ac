// Whole study calls: the fuzzer's bytes drive the in-memory host through a
// sequence of steps (study_call_input.h): fills added with any texts and
// numbers, fills removed, positions and prices, inputs changed, the account
// and symbols changed, the clock moved or jumping, answers delivered or
// withheld, starts refused, the discovery file rewritten or gone, the log
// file unwritable, the resume record rewritten, damaged, gone or not
// writable, the instance dropped, defaults calls. The study runs
// in-process (RunStudy) on a platform in memory.
//
// After every call the invariants that must always hold are checked:
//  - a call starts at most one request, and none while the study has one in
//    flight (unless the binding changed in that call, which drops it);
//  - the fill cursor never moves back, and moves on by at most one fill
//    from where the call's work began. That is where it stood, except at a
//    start (the first call, a binding change, the first binding check of
//    another binding than the initialisation's, the start that waited for
//    the first listed fills) and at a change of the listed fills: there a
//    model of the resume record and of the fills' identities says where
//    the study goes on (see "where forwarding stands");
//  - a call changes the resume record at most once, and then it names the
//    fill at the cursor as the study sends it, or, when every listed fill
//    is settled, the last listed fill as settled;
//  - a call that has ended leaves no start in progress (start_fill_count);
//  - every body handed to the host is valid JSON holding the host's texts
//    byte for byte, sent to the resolved address with the resolved token;
//  - no token appears in the message log or the log file;
//  - a call that has nothing to do allocates nothing and reports nothing;
//  - a disabled call and a defaults call change nothing at all;
//  - every message begins with "Vantle: ", and what reaches the message log
//    also reaches the log file, in the same order.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "body_checks.h"
#include "exchange/endpoint.h"
#include "exchange/position_snapshots.h"
#include "exchange/request.h"
#include "fuzz_bytes.h"
#include "localfiles/discovery_file.h"
#include "localfiles/resume_file.h"
#include "memory_host.h"
#include "memory_platform.h"
#include "payload/control_bytes.h"
#include "payload/fill_description.h"
#include "payload/fill_ids.h"
#include "payload/symbols.h"
#include "payload/timestamp_text.h"
#include "study/account_filter.h"
#include "study/driver.h"
#include "study/fill_forwarding.h"
#include "study/forwarder_state.h"
#include "study/inputs.h"
#include "study_call_input.h"
#include "support/allocation_counter.h"

namespace {

using vantle::fuzz::ByteReader;
using vantle::testing::MemoryHost;
namespace call = vantle::fuzz::call;

constexpr int kMaxCalls = 256;
constexpr std::size_t kMaxFills = 64;
constexpr int kSlots = MemoryHost::kPersistentSlots;
constexpr int64_t kClockLimit = int64_t{1} << 62;  // keeps the host's own time arithmetic in range

// ---- decoding ----

std::string HostTextOf(std::string text, bool keep_tilde) {
  text = text.substr(0, text.find('\0'));
  if (!keep_tilde) std::erase(text, '~');
  return text;
}

template <std::size_t N>
std::string PickText(ByteReader& reader, const char* const (&pool)[N], bool keep_tilde = false) {
  const std::size_t choice = reader.Byte() % (N + 1);
  return choice < N ? std::string(pool[choice]) : HostTextOf(reader.Text(), keep_tilde);
}

template <typename T, std::size_t N>
T PickNumber(ByteReader& reader, const T (&pool)[N]) {
  const std::size_t choice = reader.Byte() % (N + 1);
  return choice < N ? pool[choice] : reader.Number<T>();
}

int64_t Clamped(int64_t time) {
  return time < -kClockLimit ? -kClockLimit : time > kClockLimit ? kClockLimit : time;
}

// ---- where forwarding stands ----
//
// An independent model of the fill cursor's place: where a start begins by
// the resume record, and where the place is found again when the listed
// fills changed under it. It knows a fill by what it is, compared field by
// field; the study compares 32-bit hashes of the same, so a collision of
// two different fills would show here as a fault of the study.

// What a listed fill is, and which of the alike fills standing right
// before it among those of its time.
struct FillIdentity {
  vantle::FillDescription description;
  int32_t alike = 0;
  bool operator==(const FillIdentity&) const = default;
};

// The shortest decimal text that reads back as the value.
std::string ShortestText(double value) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

vantle::FillDescription DescriptionOf(const vantle::testing::Fill& fill) {
  return {fill.id,
          fill.account,
          fill.order_number,
          fill.time,
          fill.side,
          ShortestText(fill.quantity),
          ShortestText(fill.price)};
}

// The place that a call left, as the harness saw it: the fill count, the
// cursor, the fill before the cursor (the last settled one) and the fill
// at it (the one in flight or next), where the list held them.
struct Place {
  int32_t count = 0;
  int32_t cursor = 0;
  std::optional<FillIdentity> settled;
  std::optional<FillIdentity> next;
};

struct ListModel {
  const std::vector<vantle::testing::Fill>& fills;

  int32_t Count() const { return static_cast<int32_t>(fills.size()); }

  // Alike fills are counted among the fills of the same time right before
  // the fill; the study looks back at most 256 fills, more than a fuzzed
  // list holds.
  FillIdentity IdentityAt(int32_t index) const {
    FillIdentity identity{DescriptionOf(fills[static_cast<std::size_t>(index)]), 0};
    for (int32_t before = index - 1; before >= 0; --before) {
      const vantle::testing::Fill& other = fills[static_cast<std::size_t>(before)];
      if (other.time != identity.description.date_time) break;
      if (DescriptionOf(other) == identity.description) ++identity.alike;
    }
    return identity;
  }

  // At hint when the fill stands there, otherwise the latest listed one.
  std::optional<int32_t> Find(const FillIdentity& identity, int32_t hint) const {
    if (hint >= 0 && hint < Count() && IdentityAt(hint) == identity) return hint;
    for (int32_t index = Count() - 1; index >= 0; --index)
      if (IdentityAt(index) == identity) return index;
    return std::nullopt;
  }

  // The same for a record of the earlier form, by fill_id.
  std::optional<int32_t> FindFillId(std::string_view fill_id, int32_t hint) const {
    const auto fill_id_at = [this](int32_t index) {
      const vantle::testing::Fill& fill = fills[static_cast<std::size_t>(index)];
      return vantle::MakeFillId(fill.id, fill.account, fill.order_number, index);
    };
    if (hint >= 0 && hint < Count() && fill_id_at(hint) == fill_id) return hint;
    for (int32_t index = Count() - 1; index >= 0; --index)
      if (fill_id_at(index) == fill_id) return index;
    return std::nullopt;
  }

  // The first of the fills at the end of the list made after time (with
  // inclusive: not before it). A platform lists its fills oldest first;
  // in a fuzzed list, whose times are in any order, the fills before the
  // last one made earlier count as older.
  int32_t FirstLaterThan(int64_t time, bool inclusive) const {
    int32_t first = Count();
    while (first > 0) {
      const int64_t at = fills[static_cast<std::size_t>(first - 1)].time;
      if (inclusive ? at < time : at <= time) break;
      --first;
    }
    return first;
  }

  // The first of the alike fills before the fill at index where the fills
  // of its time reach the front of the list (which of them it is, is then
  // not known for sure); nothing otherwise.
  std::optional<int32_t> UncertainStart(int32_t index) const {
    const vantle::FillDescription description =
        DescriptionOf(fills[static_cast<std::size_t>(index)]);
    std::optional<int32_t> first;
    for (int32_t before = index - 1; before >= 0; --before) {
      const vantle::testing::Fill& other = fills[static_cast<std::size_t>(before)];
      if (other.time != description.date_time) return std::nullopt;
      if (DescriptionOf(other) == description) first = before;
    }
    return first;
  }

  Place PlaceAt(int32_t cursor) const {
    Place place{Count(), cursor, std::nullopt, std::nullopt};
    if (cursor > 0 && cursor <= Count()) place.settled = IdentityAt(cursor - 1);
    if (cursor >= 0 && cursor < Count()) place.next = IdentityAt(cursor);
    return place;
  }
};

// Where a start that would begin after the listed fills begins by the
// resume record of these bytes (nothing: no record, or another binding's):
// at the first unconfirmed fill, or right after the last settled one,
// where the list holds it (at its index, else the latest match); else at
// the fills made after it (for the unconfirmed one: from its time on); a
// record of the earlier form whose fill is not listed, and a damaged one,
// forward every listed fill.
std::optional<int32_t> RecordStart(const ListModel& list, const std::string& bytes,
                                   const std::string& binding) {
  const std::optional<vantle::ResumeRecord> record = vantle::ParseResumeRecord(bytes);
  if (!record) return 0;
  if (record->binding != binding) return std::nullopt;
  std::optional<int32_t> found;
  if (record->fill) {
    found = list.Find({*record->fill, record->alike}, record->index);
    if (!found) return list.FirstLaterThan(record->fill->date_time, !record->settled);
  } else {
    found = list.FindFillId(record->fill_id, record->index);
    if (!found) return 0;
  }
  return record->settled ? *found + 1 : list.UncertainStart(*found).value_or(*found);
}

// Whether the list still holds the fills of the place taken where they
// were: the settled one before the cursor and the one in flight at it.
bool PlaceHolds(const ListModel& list, const Place& taken, bool fill_in_flight) {
  const int32_t cursor = taken.cursor;
  if (cursor > list.Count()) return false;
  if (cursor > 0 && (!taken.settled || list.IdentityAt(cursor - 1) != *taken.settled)) return false;
  return !fill_in_flight ||
         (cursor < list.Count() && taken.next && list.IdentityAt(cursor) == *taken.next);
}

// Where the place is found again when the list no longer holds its fills
// where they were since the place was taken (or shrank below the cursor):
// at the fill in flight where it is still listed, right after the settled
// fill where that is (where the fill in flight went, at the cursor), else
// at the fills made from its time on; a match among alike fills that
// reach the front of the list goes back to the first of them. Nothing where the place taken named no
// settled fill though the cursor stood past one (the list had shrunk
// below the cursor already): no time to go by is known then.
std::optional<int32_t> PlaceFoundAgain(const ListModel& list, const Place& taken,
                                       bool fill_in_flight) {
  const int32_t cursor = taken.cursor;
  if (PlaceHolds(list, taken, fill_in_flight)) return cursor;
  if (fill_in_flight && cursor < taken.count && taken.next) {
    const std::optional<int32_t> waiting = list.Find(*taken.next, cursor);
    if (waiting && !list.UncertainStart(*waiting)) return waiting;
  }
  if (cursor <= 0) return 0;
  if (!taken.settled) return std::nullopt;
  const std::optional<int32_t> settled = list.Find(*taken.settled, cursor - 1);
  const std::optional<int32_t> uncertain = settled ? list.UncertainStart(*settled) : std::nullopt;
  if (fill_in_flight && settled == cursor - 1 && !uncertain) return cursor;
  if (settled) return uncertain ? *uncertain : *settled + 1;
  // The study keeps the settled fill's time in a double of its state: exact
  // within 2^53 microseconds of the host's day zero (some 285 years), the
  // range of a platform's clock. A fuzzed time beyond is kept rounded.
  const int64_t time = taken.settled->description.date_time;
  constexpr int64_t kExactTimes = int64_t{1} << 53;
  if (time > kExactTimes || time < -kExactTimes) return std::nullopt;
  return list.FirstLaterThan(time, true);
}

// ---- what the study should see ----

struct Endpoint {
  std::string base_url;
  std::string token;
  // The tokens that no message may show: the Token override, the file's
  // token unless both overrides are filled in (then the file is not read),
  // and the token sent with the latest started request.
  std::vector<std::string> secrets;
};

// True for the tokens whose appearance in a message can only be a leak:
// '~' at both ends, a character that no text of the host but the tokens and
// the answers carries, and the answers stand at the end of the messages
// that quote them.
bool Distinctive(std::string_view secret) {
  return secret.size() >= 3 && secret.front() == '~' && secret.back() == '~';
}

struct Harness {
  vantle::fuzz::MemoryPlatform os;
  MemoryHost host{[this](vantle_host* raw) { vantle::RunStudy(raw, os); }};
  std::optional<std::string> staged_answer;  // what the host shows from the next call on
  std::string sent_token;                    // of the latest started request of this instance
  // The place that the latest call of this instance which set or moved the
  // cursor left (taken after every enabled call that lists fills or
  // initialises).
  std::optional<Place> place;
  int calls = 0;

  bool YesNo(int32_t input) const { return host.Input(input).yes_no != 0; }
  std::string FileText() const {
    return os.local_app_data && os.discovery ? *os.discovery : std::string();
  }

  Endpoint ExpectedEndpoint() const {
    Endpoint endpoint{host.InputText(vantle::kInputBaseUrlOverride),
                      host.InputText(vantle::kInputTokenOverride),
                      {}};
    const std::string file = FileText();
    const std::string file_token = vantle::ExtractJsonString(file, "token");
    const bool file_read = endpoint.base_url.empty() || endpoint.token.empty();
    endpoint.secrets = {endpoint.token, file_read ? file_token : std::string(), sent_token};
    if (endpoint.base_url.empty()) endpoint.base_url = vantle::ExtractJsonString(file, "base_url");
    if (endpoint.base_url.empty()) endpoint.base_url = vantle::kDefaultBaseUrl;
    if (endpoint.token.empty()) endpoint.token = file_token;
    return endpoint;
  }

  std::string ChartTradeSymbol() const {
    return !host.trade_symbol.empty() ? host.trade_symbol : host.chart_symbol;
  }
  std::string BindingText() const { return host.trade_account + "|" + ChartTradeSymbol(); }
  int32_t BindingHash() const { return static_cast<int32_t>(vantle::Djb2Hash(BindingText())); }
  std::string ResumePath() const {
    return vantle::ResumeFilePath(
        *os.local_app_data,
        vantle::ResumeFileName(BindingText(), host.InputText(vantle::kInputAccountFilter)));
  }
  std::string FillIdAt(int32_t index) const {
    const vantle::testing::Fill& fill = host.fills[static_cast<std::size_t>(index)];
    return vantle::MakeFillId(fill.id, fill.account, fill.order_number, index);
  }

  vantle_date_time Utc(vantle_date_time time) const {
    return time - host.utc_offset_minutes * 60'000'000;
  }
};

// The host's state before a call, and what the call may do.
struct Before {
  int32_t ints[kSlots];
  double doubles[kSlots];
  std::size_t messages, log_lines, posts, status_lines;
  bool enabled;
  int32_t fill_count;
  Endpoint endpoint;
  // Where the resume record of the chart's binding and filter would start
  // forwarding in the list as it is; nothing: no record, or another
  // binding's.
  std::optional<int32_t> record_start;
  int resume_writes;
  bool nothing_to_do;

  int32_t Int(int32_t key) const { return ints[key]; }
  double Double(int32_t key) const { return doubles[key]; }
};

// Whether the call has nothing to do: disabled; or initialised, with the
// filter text unchanged and either no fills, or the binding unchanged and a
// request in flight without answer or time-out, or the retry gate closed, or
// every fill examined and the position snapshot not due.
bool NothingToDo(const Harness& h, const Before& before) {
  if (!before.enabled) return true;
  if (before.Int(vantle::KeyOf(vantle::Store::kInt, "initialized")) == 0) return false;
  const std::string filter = h.host.InputText(vantle::kInputAccountFilter);
  const uint32_t filter_hash = filter.empty() ? 0u : vantle::Djb2Hash(filter);
  if (static_cast<int32_t>(filter_hash) !=
      before.Int(vantle::KeyOf(vantle::Store::kInt, "account_filter_hash")))
    return false;
  if (before.fill_count == 0) return true;
  const int32_t binding = before.Int(vantle::KeyOf(vantle::Store::kInt, "binding_hash"));
  if (binding != 0 && binding != h.BindingHash()) return false;
  // The first binding check looks up the record when the binding differs
  // from the one at the initialisation.
  const int32_t initial = before.Int(vantle::KeyOf(vantle::Store::kInt, "initial_binding_hash"));
  if (binding == 0 && initial != 0 && initial != h.BindingHash()) return false;
  // The start that waited for listed fills is due, or the fill count
  // changed and the study may find its place again.
  if (before.Double(vantle::KeyOf(vantle::Store::kDouble, "start_waits_for_fills")) != 0.0)
    return false;
  const int32_t noted = before.Int(vantle::KeyOf(vantle::Store::kInt, "place_fill_count"));
  if (noted != 0 && noted - 1 != before.fill_count) return false;
  // Or the list no longer holds the fills of the place where they were.
  const bool fill_in_flight =
      before.Int(vantle::KeyOf(vantle::Store::kInt, "request_in_flight")) != 0 &&
      before.Int(vantle::KeyOf(vantle::Store::kInt, "in_flight_is_position")) == 0;
  if (noted != 0 && h.place && !PlaceHolds(ListModel{h.host.fills}, *h.place, fill_in_flight))
    return false;

  // The resume record is due a change: it does not name the fill at the
  // cursor (n + 1), or, with every listed fill settled, the last one as
  // settled (-3 - n).
  const int32_t cursor = before.Int(vantle::KeyOf(vantle::Store::kInt, "fill_cursor"));
  const int32_t named =
      cursor >= 0 && cursor < before.fill_count ? cursor + 1 : -3 - (before.fill_count - 1);
  if (named != before.Int(vantle::KeyOf(vantle::Store::kInt, "resume_record"))) return false;
  // A problem with the record was told and is over: the record is as it
  // should be, and the call says so.
  constexpr uint32_t kResumeRecordProblem = 2;
  if ((static_cast<uint32_t>(before.Int(vantle::KeyOf(vantle::Store::kInt, "notices_told"))) &
       kResumeRecordProblem) != 0)
    return false;

  const double now = vantle::DayCount(h.host.now);
  if (before.Int(vantle::KeyOf(vantle::Store::kInt, "request_in_flight")) != 0) {
    const std::string answer = h.staged_answer ? *h.staged_answer : h.host.ResponseText();
    if (!answer.empty()) return false;
    const double sent_at = before.Double(vantle::KeyOf(vantle::Store::kDouble, "request_sent_at"));
    return !(sent_at > 0.0 && (now - sent_at) * 86400.0 > vantle::kRequestTimeoutSeconds);
  }
  const double not_before =
      before.Double(vantle::KeyOf(vantle::Store::kDouble, "retry_not_before"));
  if (not_before > 0.0 && not_before > now) return true;
  if (before.Int(vantle::KeyOf(vantle::Store::kInt, "fill_cursor")) < before.fill_count)
    return false;
  if (!vantle::MatchesAccountFilter(filter, h.host.trade_account)) return true;
  if (std::isnan(h.host.position.quantity)) return true;  // a reading that says nothing
  const int32_t net = vantle::RoundNetPosition(h.host.position.quantity);
  return before.Int(vantle::KeyOf(vantle::Store::kInt, "snapshot_answered")) != 0 &&
         before.Int(vantle::KeyOf(vantle::Store::kInt, "last_answered_net")) == net;
}

Before Snapshot(Harness& h) {
  Before before{};
  for (int key = 0; key < kSlots; ++key) {
    before.ints[key] = h.host.Int(key);
    before.doubles[key] = h.host.Double(key);
  }
  before.messages = h.host.message_log.size();
  before.log_lines = h.os.log_messages.size();
  before.posts = h.host.posts.size();
  before.status_lines = h.host.status_lines.size();
  before.enabled = h.YesNo(vantle::kInputEnabled);
  before.fill_count = static_cast<int32_t>(h.host.fills.size());
  before.endpoint = h.ExpectedEndpoint();
  if (h.os.local_app_data) {
    const auto file = h.os.resume_files.find(h.ResumePath());
    if (file != h.os.resume_files.end())
      before.record_start = RecordStart(ListModel{h.host.fills}, file->second, h.BindingText());
  }
  before.resume_writes = h.os.resume_writes;
  before.nothing_to_do = NothingToDo(h, before);
  return before;
}

// ---- checks ----

// Whether the key belongs to the state line's part of the state.
bool IsStatusKey(vantle::Store store, int key) {
  for (const vantle::StateKey& entry : vantle::kStateKeys)
    if (entry.store == store && key >= entry.key && key < entry.key + entry.count)
      return entry.part == vantle::StatePart::kStatus;
  return false;
}

// Checks that the call changed nothing; when it set the state line, the
// line's own keys may change with it.
void CheckUnchanged(Harness& h, const Before& before, bool line_set) {
  for (int key = 0; key < kSlots; ++key) {
    if (!(line_set && IsStatusKey(vantle::Store::kInt, key)))
      FUZZ_CHECK(h.host.Int(key) == before.Int(key));
    if (line_set && IsStatusKey(vantle::Store::kDouble, key)) continue;
    const double value = h.host.Double(key);
    FUZZ_CHECK(value == before.Double(key) ||
               (value != value && before.Double(key) != before.Double(key)));
  }
  FUZZ_CHECK(h.host.message_log.size() == before.messages);
  FUZZ_CHECK(h.os.log_messages.size() == before.log_lines);
  FUZZ_CHECK(h.host.posts.size() == before.posts);
}

void CheckHeaders(const vantle::testing::Post& post, const Endpoint& endpoint) {
  FUZZ_CHECK(post.header_count == 3 && post.headers.size() == 3);
  FUZZ_CHECK(post.headers[0].name == "Authorization" &&
             post.headers[0].value == "Bearer " + endpoint.token);
  FUZZ_CHECK(post.headers[1].name == "Content-Type" && post.headers[1].value == "application/json");
  FUZZ_CHECK(post.headers[2].name == "X-Vantle-Sidecar" && post.headers[2].value == "sierra/1.5.0");
  FUZZ_CHECK(!endpoint.token.empty());
  FUZZ_CHECK(!vantle::HasControlBytes(post.url));
  for (const auto& header : post.headers) FUZZ_CHECK(!vantle::HasControlBytes(header.value));
}

void CheckFillPost(Harness& h, const Before& before, const vantle::testing::Post& post,
                   int32_t index) {
  FUZZ_CHECK(index >= 0 && index < before.fill_count);
  const vantle::testing::Fill& fill = h.host.fills[static_cast<std::size_t>(index)];
  FUZZ_CHECK(post.url == before.endpoint.base_url + "/v1/fills");
  FUZZ_CHECK(fill.side == VANTLE_SIDE_BUY || fill.side == VANTLE_SIDE_SELL);
  FUZZ_CHECK(
      vantle::MatchesAccountFilter(h.host.InputText(vantle::kInputAccountFilter), fill.account));
  const std::optional<int64_t> size = vantle::RoundFillSize(fill.quantity);
  FUZZ_CHECK(size.has_value());

  vantle::testing::FillRecord expected;
  expected.fill_id = vantle::MakeFillId(fill.id, fill.account, fill.order_number, index);
  expected.instrument = h.YesNo(vantle::kInputNormalizeSymbol)
                            ? vantle::NormalizeFuturesSymbol(fill.symbol)
                            : fill.symbol;
  expected.account = fill.account;
  expected.side = fill.side == VANTLE_SIDE_BUY ? "buy" : "sell";
  expected.size = *size;
  expected.price = fill.price;
  expected.timestamp = vantle::TimestampText(h.Utc(fill.time));
  vantle::fuzz::CheckFillBody(post.body, expected);
  if (post.started) {
    FUZZ_CHECK(h.host.Int(vantle::KeyOf(vantle::Store::kInt, "in_flight_is_position")) == 0);
    FUZZ_CHECK(h.host.Int(vantle::KeyOf(vantle::Store::kInt, "in_flight_fill_index")) == index);
  }
}

void CheckPositionPost(Harness& h, const Before& before, const vantle::testing::Post& post) {
  FUZZ_CHECK(post.url == before.endpoint.base_url + "/v1/position");
  FUZZ_CHECK(vantle::MatchesAccountFilter(h.host.InputText(vantle::kInputAccountFilter),
                                          h.host.trade_account));

  vantle::testing::PositionRecord expected;
  const std::string symbol = h.ChartTradeSymbol();
  expected.instrument =
      h.YesNo(vantle::kInputNormalizeSymbol) ? vantle::NormalizeFuturesSymbol(symbol) : symbol;
  expected.account = h.host.trade_account;
  expected.net_position = vantle::RoundNetPosition(h.host.position.quantity);
  expected.average_price = expected.net_position != 0 ? h.host.position.average_price : 0.0;
  expected.timestamp = vantle::TimestampText(h.Utc(h.host.now));
  if (expected.net_position == 0 &&
      h.host.Int(vantle::KeyOf(vantle::Store::kInt, "excursion_pending")) != 0) {
    vantle::testing::ExcursionRecord excursion;
    excursion.high_price = h.host.Double(vantle::KeyOf(vantle::Store::kDouble, "hold_high_price"));
    excursion.high_ts = vantle::TimestampText(vantle::HostDateTimeFromDayCount(
        h.host.Double(vantle::KeyOf(vantle::Store::kDouble, "hold_high_time"))));
    excursion.low_price = h.host.Double(vantle::KeyOf(vantle::Store::kDouble, "hold_low_price"));
    excursion.low_ts = vantle::TimestampText(vantle::HostDateTimeFromDayCount(
        h.host.Double(vantle::KeyOf(vantle::Store::kDouble, "hold_low_time"))));
    excursion.partial = h.host.Int(vantle::KeyOf(vantle::Store::kInt, "excursion_partial")) != 0;
    expected.excursion = excursion;
  }
  vantle::fuzz::CheckPositionBody(post.body, expected);
  if (post.started) {
    FUZZ_CHECK(h.host.Int(vantle::KeyOf(vantle::Store::kInt, "in_flight_is_position")) == 1);
    FUZZ_CHECK(h.host.Int(vantle::KeyOf(vantle::Store::kInt, "in_flight_net")) ==
               expected.net_position);
  }
}

void CheckNoSecret(const std::string& message, const std::string& secret) {
  if (message.find(secret) == std::string::npos) return;
  std::fprintf(stderr, "token %s in message: %s\n", secret.c_str(), message.c_str());
  FUZZ_CHECK(message.find(secret) == std::string::npos);
}

void CheckMessages(Harness& h, const Before& before) {
  const auto& log_file = h.os.log_messages;
  const auto& message_log = h.host.message_log;
  for (std::size_t i = before.messages; i < message_log.size(); ++i) {
    FUZZ_CHECK(message_log[i].starts_with("Vantle: "));
  }
  for (std::size_t i = before.log_lines; i < log_file.size(); ++i)
    FUZZ_CHECK(log_file[i].starts_with("Vantle: "));
  for (const std::string& secret : before.endpoint.secrets) {
    if (!Distinctive(secret)) continue;
    for (std::size_t i = before.messages; i < message_log.size(); ++i)
      CheckNoSecret(message_log[i], secret);
    for (std::size_t i = before.log_lines; i < log_file.size(); ++i)
      CheckNoSecret(log_file[i], secret);
  }
  // The log file gets every message, with its control bytes written out;
  // the message log some of them, as they are.
  if (h.os.local_app_data && h.os.log_writable) {
    std::size_t line = before.log_lines;
    for (std::size_t i = before.messages; i < message_log.size(); ++i) {
      std::string shown;
      vantle::AppendWithControlBytesShown(shown, message_log[i]);
      while (line < log_file.size() && log_file[line] != shown) ++line;
      FUZZ_CHECK(line < log_file.size());
      ++line;
    }
  }
}

void CheckFlags(Harness& h) {
  for (const int32_t key : {vantle::KeyOf(vantle::Store::kInt, "initialized"),
                            vantle::KeyOf(vantle::Store::kInt, "request_in_flight"),
                            vantle::KeyOf(vantle::Store::kInt, "snapshot_answered"),
                            vantle::KeyOf(vantle::Store::kInt, "in_flight_is_position"),
                            vantle::KeyOf(vantle::Store::kInt, "position_seen"),
                            vantle::KeyOf(vantle::Store::kInt, "hold_tracked"),
                            vantle::KeyOf(vantle::Store::kInt, "excursion_pending"),
                            vantle::KeyOf(vantle::Store::kInt, "symbol_mismatch_reported"),
                            vantle::KeyOf(vantle::Store::kInt, "hold_partial"),
                            vantle::KeyOf(vantle::Store::kInt, "excursion_partial"),
                            vantle::KeyOf(vantle::Store::kInt, "problem_shown"),
                            vantle::KeyOf(vantle::Store::kInt, "filter_skip_shown")}) {
    const int32_t value = h.host.Int(key);
    FUZZ_CHECK(value == 0 || value == 1);
  }
}

// Checks the call; true when it started forwarding anew (the first call,
// a binding change, the first binding check of another binding than the
// initialisation's, the start that waited for the first listed fills).
bool CheckCall(Harness& h, const Before& before, int64_t allocations) {
  MemoryHost& host = h.host;
  // The line on the chart is set only when it changes (a restart forgets the
  // line shown, and sets it again). The memory host's
  // record of a new line allocates, so the study's own allocations are
  // counted on the calls that set none.
  const std::size_t status_lines = host.status_lines.size();
  FUZZ_CHECK(status_lines <= before.status_lines + 1);
  const bool line_shown = before.Int(vantle::KeyOf(vantle::Store::kInt, "status_shown")) != 0;
  if (status_lines > before.status_lines && before.status_lines > 0 && line_shown)
    FUZZ_CHECK(host.status_lines[status_lines - 1] != host.status_lines[status_lines - 2]);
  const bool line_set = status_lines > before.status_lines;
  if (!before.enabled) {
    if (!line_set) FUZZ_CHECK(allocations == 0);
    CheckUnchanged(h, before, line_set);
    return false;
  }
  const int starts = host.starts_in_last_call();
  FUZZ_CHECK(starts <= 1);
  FUZZ_CHECK(host.posts.size() == before.posts + static_cast<std::size_t>(starts));

  const bool first_call = before.Int(vantle::KeyOf(vantle::Store::kInt, "initialized")) == 0;
  const int32_t old_binding = before.Int(vantle::KeyOf(vantle::Store::kInt, "binding_hash"));
  const bool binding_changed =
      old_binding != 0 &&
      host.Int(vantle::KeyOf(vantle::Store::kInt, "binding_hash")) != old_binding;
  const int32_t cursor_before = before.Int(vantle::KeyOf(vantle::Store::kInt, "fill_cursor"));
  const int32_t cursor = host.Int(vantle::KeyOf(vantle::Store::kInt, "fill_cursor"));
  // Where the call's work began (-1: not known). A start sets the cursor
  // where the resume record says, when that comes before where it would
  // start otherwise: the first call (after the listed fills), a binding
  // change (after the listed fills), the first binding check when the
  // binding differs from the one at the initialisation (where the cursor
  // stands) and the start that waited for the first listed fills (at the
  // first of them). A change of the listed fills since the place was taken
  // finds the place again.
  const int32_t initial = before.Int(vantle::KeyOf(vantle::Store::kInt, "initial_binding_hash"));
  const bool late_binding = !first_call && before.fill_count > 0 && old_binding == 0 &&
                            initial != 0 && initial != h.BindingHash();
  const bool waited =
      !first_call && before.fill_count > 0 &&
      before.Double(vantle::KeyOf(vantle::Store::kDouble, "start_waits_for_fills")) != 0.0;
  const bool place_checked = !first_call && before.fill_count > 0 && !binding_changed &&
                             !late_binding && !waited && h.place;
  const auto before_record = [&](int32_t usual) {
    return before.record_start ? std::min(*before.record_start, usual) : usual;
  };
  int32_t cursor_at_work = cursor_before;
  if (first_call) {
    FUZZ_CHECK(host.Int(vantle::KeyOf(vantle::Store::kInt, "initialized")) == 1);
    const bool forward_existing = h.YesNo(vantle::kInputForwardExisting);
    FUZZ_CHECK(cursor ==
               (forward_existing || before.fill_count == 0 ? 0 : before_record(before.fill_count)));
    FUZZ_CHECK(starts == 0);
  } else {
    if (binding_changed) {
      cursor_at_work = before_record(before.fill_count);
    } else if (late_binding) {
      // The binding check comes before the check of the place: the cursor
      // stands where the first call set it, also past a list that has
      // shrunk since.
      cursor_at_work = before_record(cursor_before);
    } else if (waited) {
      cursor_at_work = before.record_start.value_or(0);
    } else if (place_checked) {
      const bool fill_in_flight =
          before.Int(vantle::KeyOf(vantle::Store::kInt, "request_in_flight")) != 0 &&
          before.Int(vantle::KeyOf(vantle::Store::kInt, "in_flight_is_position")) == 0;
      cursor_at_work =
          PlaceFoundAgain(ListModel{host.fills}, *h.place, fill_in_flight).value_or(-1);
    }
    if (cursor_at_work >= 0) {
      FUZZ_CHECK(cursor == cursor_at_work || cursor == cursor_at_work + 1);
    } else {
      // Not known: the place taken named no settled fill (the list had
      // shrunk below the cursor at a start), or the settled fill's time is
      // beyond what the study keeps exactly. The cursor still lies within
      // the list.
      FUZZ_CHECK(cursor >= 0 && cursor <= before.fill_count);
      if (starts == 1) cursor_at_work = cursor;
    }
  }

  // The resume record: changed at most once, and only on calls that reach
  // the binding check; a change names the fill at the cursor, or the last
  // listed fill as settled when every listed fill is.
  const int writes = h.os.resume_writes - before.resume_writes;
  FUZZ_CHECK(writes <= 1);
  if (writes == 1 && cursor_at_work >= 0) {
    FUZZ_CHECK(!first_call && before.fill_count > 0);
    const auto file = h.os.resume_files.find(h.ResumePath());
    if (h.os.resume_writable && cursor_at_work >= 0 && cursor_at_work < before.fill_count) {
      FUZZ_CHECK(file != h.os.resume_files.end());
      const std::optional<vantle::ResumeRecord> record = vantle::ParseResumeRecord(file->second);
      FUZZ_CHECK(record && record->binding == h.BindingText() && record->index == cursor_at_work &&
                 record->fill_id == h.FillIdAt(cursor_at_work) && !record->settled && record->fill);
    } else if (h.os.resume_writable) {
      const int32_t last = before.fill_count - 1;
      FUZZ_CHECK(file != h.os.resume_files.end());
      const std::optional<vantle::ResumeRecord> record = vantle::ParseResumeRecord(file->second);
      FUZZ_CHECK(record && record->binding == h.BindingText() && record->index == last &&
                 record->fill_id == h.FillIdAt(last) && record->settled && record->fill);
    }
  }
  FUZZ_CHECK(host.Int(vantle::KeyOf(vantle::Store::kInt, "start_fill_count")) == 0);

  const int32_t in_flight = host.Int(vantle::KeyOf(vantle::Store::kInt, "request_in_flight"));
  if (starts == 1) {
    FUZZ_CHECK(before.Int(vantle::KeyOf(vantle::Store::kInt, "request_in_flight")) == 0 ||
               binding_changed);
    FUZZ_CHECK(before.fill_count > 0);
    const vantle::testing::Post& post = host.posts.back();
    CheckHeaders(post, before.endpoint);
    const bool is_fill = cursor_at_work < before.fill_count;
    if (is_fill) {
      CheckFillPost(h, before, post, cursor_at_work);
    } else {
      CheckPositionPost(h, before, post);
    }
    FUZZ_CHECK(in_flight == (post.started ? 1 : 0));
    if (post.started) {
      FUZZ_CHECK(host.ResponseText().empty());
      h.sent_token = post.headers[0].value.substr(std::string_view("Bearer ").size());
    }
  } else if (before.Int(vantle::KeyOf(vantle::Store::kInt, "request_in_flight")) == 0 ||
             binding_changed) {
    FUZZ_CHECK(in_flight == 0);
  }

  if (before.nothing_to_do) {
    if (!line_set) FUZZ_CHECK(allocations == 0);
    FUZZ_CHECK(writes == 0);
    FUZZ_CHECK(starts == 0);
    FUZZ_CHECK(host.message_log.size() == before.messages);
    FUZZ_CHECK(h.os.log_messages.size() == before.log_lines);
  }
  CheckMessages(h, before);
  CheckFlags(h);
  return first_call || binding_changed || late_binding || waited;
}

// ---- steps ----

void StudyCall(Harness& h) {
  if (h.calls >= kMaxCalls) return;
  ++h.calls;
  const Before before = Snapshot(h);
  const bool fill_in_flight =
      before.Int(vantle::KeyOf(vantle::Store::kInt, "request_in_flight")) != 0 &&
      before.Int(vantle::KeyOf(vantle::Store::kInt, "in_flight_is_position")) == 0;
  const bool place_lost = h.place && !PlaceHolds(ListModel{h.host.fills}, *h.place, fill_in_flight);
  int64_t allocations = 0;
  {
    const vantle::testing::AllocationCounter counter;
    h.host.Call();
    allocations = counter.count();
  }
  h.staged_answer.reset();
  const bool started = CheckCall(h, before, allocations);
  // The place is taken afresh by a start, and where an enabled call that
  // lists fills found it again or left another fill count or cursor than
  // the place taken: the fill settled is the one before the cursor when it
  // got there.
  const int32_t cursor = h.host.Int(vantle::KeyOf(vantle::Store::kInt, "fill_cursor"));
  if (started || (before.enabled && before.fill_count > 0 &&
                  (!h.place || place_lost || h.place->count != before.fill_count ||
                   h.place->cursor != cursor))) {
    h.place = ListModel{h.host.fills}.PlaceAt(cursor);
  }
}

void AddFill(Harness& h, ByteReader& reader) {
  vantle::testing::Fill fill;
  fill.symbol = PickText(reader, call::kSymbols);
  fill.account = PickText(reader, call::kAccounts);
  fill.id = PickText(reader, call::kIdentifiers);
  fill.order_number = reader.Number<int32_t>();
  fill.side = PickNumber(reader, call::kSides);
  fill.time = Clamped(reader.Number<int64_t>());  // 0: now
  fill.quantity = PickNumber(reader, call::kQuantities);
  fill.price = PickNumber(reader, call::kFillPrices);
  if (h.host.fills.size() < kMaxFills) h.host.AddFill(fill);
}

void SetText(Harness& h, ByteReader& reader) {
  const int32_t input = call::kTextInputs[reader.Byte() % std::size(call::kTextInputs)];
  switch (input) {
    case vantle::kInputBaseUrlOverride:
      h.host.SetText(input, PickText(reader, call::kBaseUrls));
      return;
    case vantle::kInputTokenOverride:
      h.host.SetText(input, PickText(reader, call::kTokenOverrides, true));
      return;
    default: h.host.SetText(input, PickText(reader, call::kFilters)); return;
  }
}

void ChangeDiscovery(Harness& h, ByteReader& reader) {
  switch (reader.Byte() % call::kDiscoveryChangeCount) {
    case call::kDiscoveryMissing: h.os.discovery.reset(); return;
    case call::kDiscoveryWritten: {
      const std::string base_url = PickText(reader, call::kFileBaseUrls);
      const std::string token = PickText(reader, call::kFileTokens, true);
      h.os.discovery =
          R"({"base_url":")" + base_url + R"(","token":")" + token + R"(","pid":4242})";
      return;
    }
    case call::kDiscoveryRaw: h.os.discovery = reader.Text(); return;
    case call::kLocalAppDataUnset: h.os.local_app_data.reset(); return;
    case call::kLocalAppDataSet: h.os.local_app_data = "/home/trader/AppData/Local"; return;
    default: h.os.log_writable = reader.Bool(); return;
  }
}

void ChangeResumeFile(Harness& h, ByteReader& reader) {
  const uint8_t change = reader.Byte() % call::kResumeChangeCount;
  if (!h.os.local_app_data) return;
  switch (change) {
    case call::kResumeRemoved: h.os.resume_files.erase(h.ResumePath()); return;
    case call::kResumeNamingFill:
    case call::kResumeNamingSettledFill: {
      const uint8_t byte = reader.Byte();
      const int32_t index = byte & 0x7f;
      const bool listed = index < static_cast<int32_t>(h.host.fills.size());
      vantle::ResumeRecord record{h.BindingText(), index,
                                  listed ? h.FillIdAt(index) : "SC:Sim1:1:" + std::to_string(index),
                                  change == call::kResumeNamingSettledFill};
      if (listed && (byte & 0x80) == 0) {
        const FillIdentity identity = ListModel{h.host.fills}.IdentityAt(index);
        record.fill = identity.description;
        record.alike = identity.alike;
      }
      h.os.resume_files[h.ResumePath()] = vantle::FormatResumeRecord(record);
      return;
    }
    case call::kResumeRaw: h.os.resume_files[h.ResumePath()] = reader.Text(); return;
    default: h.os.resume_writable = reader.Bool(); return;
  }
}

void DefaultsCall(Harness& h) {
  const Before before = Snapshot(h);
  h.host.DefaultsCall();
  CheckUnchanged(h, before, false);
}

void Step(Harness& h, ByteReader& reader) {
  MemoryHost& host = h.host;
  switch (reader.Byte() % call::kOpCount) {
    case call::kCall: {
      const int count = 1 + reader.Byte() % 4;
      for (int i = 0; i < count; ++i) StudyCall(h);
      return;
    }
    case call::kAddFill: AddFill(h, reader); return;
    case call::kRemoveFills: {
      const uint8_t choice = reader.Byte() % 8;
      const std::size_t count = std::min<std::size_t>(choice % 4, host.fills.size());
      if (count == 0) {
        host.fills.clear();
      } else if (choice < 4) {
        host.fills.resize(host.fills.size() - count);
      } else {
        host.fills.erase(host.fills.begin(),
                         host.fills.begin() + static_cast<std::ptrdiff_t>(count));
      }
      return;
    }
    case call::kPosition:
      host.position.quantity = PickNumber(reader, call::kPositionQuantities);
      host.position.average_price = PickNumber(reader, call::kAveragePrices);
      return;
    case call::kPrices: {
      host.last_trade_price = PickNumber(reader, call::kTradePrices);
      host.bar_prices.clear();
      const int bars = reader.Byte() % 3;
      for (int i = 0; i < bars; ++i)
        host.bar_prices.push_back(PickNumber(reader, call::kTradePrices));
      return;
    }
    case call::kYesNo: {
      const int32_t input = call::kYesNoInputs[reader.Byte() % std::size(call::kYesNoInputs)];
      host.SetYesNo(input, reader.Bool());
      return;
    }
    case call::kText: SetText(h, reader); return;
    case call::kBinding: {
      const uint8_t field = reader.Byte() % 3;
      std::string& text = field == 0   ? host.trade_account
                          : field == 1 ? host.trade_symbol
                                       : host.chart_symbol;
      text = field == 0 ? PickText(reader, call::kAccounts) : PickText(reader, call::kSymbols);
      return;
    }
    case call::kClock:
      host.now = Clamped(host.now + int64_t{PickNumber(reader, call::kClockSteps)} * 1000);
      return;
    case call::kAnswer: {
      std::string answer = PickText(reader, call::kAnswers, true);
      host.Answer(answer);
      h.staged_answer = std::move(answer);
      return;
    }
    case call::kRefuseStarts: host.refuse_starts = reader.Bool(); return;
    case call::kDiscovery: ChangeDiscovery(h, reader); return;
    case call::kNewInstance:
      host.ResetPersistent();
      h.sent_token.clear();
      h.place.reset();
      return;
    case call::kJumpClock: host.now = Clamped(reader.Number<int64_t>()); return;
    case call::kUtcOffset: host.utc_offset_minutes = reader.Number<int16_t>(); return;
    case call::kResumeFile: ChangeResumeFile(h, reader); return;
    default: DefaultsCall(h); return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Harness h;
  h.host.DefaultsCall();
  h.host.trade_account = "Sim1";
  h.host.chart_symbol = "NQM26";
  h.host.now = vantle::testing::HostTime(2026, 3, 15, 14, 30, 0);
  h.os.discovery = R"({"base_url":"http://127.0.0.1:8765","token":"~tok-1f9a~"})";

  ByteReader reader(data, size);
  while (!reader.empty() && h.calls < kMaxCalls) Step(h, reader);
  return 0;
}
