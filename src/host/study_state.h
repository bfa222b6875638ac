// The study's whole memory between calls, in named parts. Every field lives
// in the host's per-instance persistent values under its key of the table
// in host/state_keys.h. Each accessor asks the host for the value's
// reference on every call and returns it, so the value is read and written
// in place; nothing is copied or cached here. A new instance reads 0
// everywhere, which means "not yet" or "none" for every field.
//
// Also here: the unit of the stored times (day counts) and the step of the
// fill cursor.
#pragma once

#include <cstdint>
#include <limits>

#include "host/host_view.h"
#include "host/notice.h"
#include "host/state_keys.h"
#include "payload/date_time.h"

namespace vantle {

// Seconds in a day: a day count times this is seconds.
inline constexpr double kSecondsPerDay = 86400.0;

// The wait after every failure before the same work is tried again.
inline constexpr int32_t kRetryDelaySeconds = 3;

// A retry timer, kept as the day count before which the work it guards is
// not tried again; 0.0: no wait.
class RetryTimer {
 public:
  explicit RetryTimer(double& not_before) noexcept : not_before_(not_before) {}

  // False while not_before is above 0 and above now (open at equality).
  bool Open(double now) const noexcept { return !(not_before_ > 0.0 && not_before_ > now); }
  // Closed for the retry delay from now, after a failure.
  void Close(double now) const noexcept { not_before_ = now + kRetryDelaySeconds / kSecondsPerDay; }
  // Open from now on.
  void Clear() const noexcept { not_before_ = 0.0; }

 private:
  double& not_before_;
};

// The host's values reached by key; the base of every part of the state.
class StatePart {
 public:
  explicit StatePart(HostView host) noexcept : host_(host) {}

 protected:
  int32_t& Int(int32_t key) const noexcept { return host_.PersistentInt(key); }
  double& Double(int32_t key) const noexcept { return host_.PersistentDouble(key); }
  HostView host() const noexcept { return host_; }

 private:
  HostView host_;
};

// Where forwarding stands: the fill cursor and what decides where it starts.
class ForwardingState : public StatePart {
 public:
  using StatePart::StatePart;
  // 1 once the first-call initialisation has run; never cleared.
  int32_t& initialized() const noexcept { return Int(KeyOf(Store::kInt, "initialized")); }
  // Index (0-based, in the host's fill list) of the next fill to examine.
  int32_t& fill_cursor() const noexcept { return Int(KeyOf(Store::kInt, "fill_cursor")); }
  // Hash of the binding text on the last call that reached the binding check
  // (the uint32 hash's bit pattern; 0: none stored yet).
  int32_t& binding_hash() const noexcept { return Int(KeyOf(Store::kInt, "binding_hash")); }
  // Hash of the binding text at the initialisation when that looked up a
  // resume record (the uint32 hash's bit pattern); 0 once the first binding
  // check has run, or when the initialisation looked up none.
  int32_t& initial_binding_hash() const noexcept {
    return Int(KeyOf(Store::kInt, "initial_binding_hash"));
  }
  // Hash of the account filter text on the last call (the uint32 hash's bit
  // pattern); 0 for an empty text.
  int32_t& account_filter_hash() const noexcept {
    return Int(KeyOf(Store::kInt, "account_filter_hash"));
  }
  // The fill count that the start in progress (the first call, a late
  // binding, a binding change) first saw, plus 1; 0 when no start is in
  // progress. A start that a stopped call left undone is done again on
  // that count.
  int32_t& start_fill_count() const noexcept { return Int(KeyOf(Store::kInt, "start_fill_count")); }
};

// The one request that may be in flight, and the gate before the next.
class RequestSlot : public StatePart {
 public:
  using StatePart::StatePart;
  // 1 while a request that the host started awaits its answer.
  int32_t& in_flight() const noexcept { return Int(KeyOf(Store::kInt, "request_in_flight")); }
  // Kind of the request in flight: 0 a fill, 1 a position snapshot.
  int32_t& is_position() const noexcept { return Int(KeyOf(Store::kInt, "in_flight_is_position")); }
  // Index of the fill whose request is in flight.
  int32_t& fill_index() const noexcept { return Int(KeyOf(Store::kInt, "in_flight_fill_index")); }
  // Net position carried by the snapshot in flight.
  int32_t& net() const noexcept { return Int(KeyOf(Store::kInt, "in_flight_net")); }
  // Day count at which the request in flight was started.
  double& sent_at() const noexcept { return Double(KeyOf(Store::kDouble, "request_sent_at")); }
  // Day count before which no request is started; 0.0: no wait.
  double& retry_not_before() const noexcept {
    return Double(KeyOf(Store::kDouble, "retry_not_before"));
  }
  // The retry gate of the requests, which retry_not_before keeps.
  RetryTimer retry() const noexcept { return RetryTimer(retry_not_before()); }
  // TokenHash of the token sent with the latest started request (the uint32
  // hash's bit pattern), and its length in bytes; length 0: none yet.
  int32_t& sent_token_hash() const noexcept { return Int(KeyOf(Store::kInt, "sent_token_hash")); }
  int32_t& sent_token_length() const noexcept {
    return Int(KeyOf(Store::kInt, "sent_token_length"));
  }
};

// The position snapshots that the app answered.
class SnapshotState : public StatePart {
 public:
  using StatePart::StatePart;
  // Net position of the last position snapshot that the app answered.
  int32_t& last_answered_net() const noexcept {
    return Int(KeyOf(Store::kInt, "last_answered_net"));
  }
  // 1 once a snapshot has been answered, which makes last_answered_net valid.
  int32_t& answered() const noexcept { return Int(KeyOf(Store::kInt, "snapshot_answered")); }
};

// The hold-excursion tracker: the high and low of the position held now,
// and a finished hold's excursion that waits for its flat snapshot.
class HoldTracker : public StatePart {
 public:
  using StatePart::StatePart;
  // The tracker has a previous reading.
  int32_t& position_seen() const noexcept { return Int(KeyOf(Store::kInt, "position_seen")); }
  // Net position at the tracker's previous reading.
  int32_t& previous_net() const noexcept { return Int(KeyOf(Store::kInt, "previous_net")); }
  // A hold (a non-zero position) is being tracked.
  int32_t& tracked() const noexcept { return Int(KeyOf(Store::kInt, "hold_tracked")); }
  // The tracked hold was already open when tracking began.
  int32_t& partial() const noexcept { return Int(KeyOf(Store::kInt, "hold_partial")); }
  // A finished hold's excursion waits for the next flat snapshot.
  int32_t& excursion_pending() const noexcept {
    return Int(KeyOf(Store::kInt, "excursion_pending"));
  }
  // The finished hold whose excursion is pending was partial.
  int32_t& excursion_partial() const noexcept {
    return Int(KeyOf(Store::kInt, "excursion_partial"));
  }
  // Highest price seen during the hold, and when (day count, UTC).
  double& high_price() const noexcept { return Double(KeyOf(Store::kDouble, "hold_high_price")); }
  double& high_time() const noexcept { return Double(KeyOf(Store::kDouble, "hold_high_time")); }
  // Lowest price seen during the hold, and when (day count, UTC).
  double& low_price() const noexcept { return Double(KeyOf(Store::kDouble, "hold_low_price")); }
  double& low_time() const noexcept { return Double(KeyOf(Store::kDouble, "hold_low_time")); }
};

// What this instance keeps of its resume record (study/resume.h).
class ResumeState : public StatePart {
 public:
  using StatePart::StatePart;
  // What this instance last left in the resume record of its binding and
  // account filter: n + 1 when it names fill n as the first one not yet
  // settled, -3 - n when it names fill n as the last settled one, 0 when
  // there is none, -1 when a record is there that the study did not take
  // up and must replace, -2 when the record there belongs to another
  // binding and is left alone.
  int32_t& record() const noexcept { return Int(KeyOf(Store::kInt, "resume_record")); }
  // Day count before which a failed write of the resume record
  // is not tried again; 0.0: no wait.
  double& retry_not_before() const noexcept {
    return Double(KeyOf(Store::kDouble, "resume_retry_not_before"));
  }
  // The retry timer of a failed write or removal of the record.
  RetryTimer retry() const noexcept { return RetryTimer(retry_not_before()); }
};

// What the trader has been told, for the messages that are told once per
// episode (host/notice.h).
class NoticeState : public StatePart {
 public:
  using StatePart::StatePart;
  // The exchange's problem messages; the episode ends when the app accepts
  // a request again.
  Notice problem() const noexcept { return {Int(KeyOf(Store::kInt, "problem_shown")), 1}; }
  // The account filter's skip message; the episode ends when the filter
  // text changes.
  Notice filter_skip() const noexcept { return {Int(KeyOf(Store::kInt, "filter_skip_shown")), 1}; }
  // The symbol mismatch error; the episode ends when the binding changes.
  Notice symbol_mismatch() const noexcept {
    return {Int(KeyOf(Store::kInt, "symbol_mismatch_reported")), 1};
  }
  // A call stopped by an error; told once in the instance's life.
  Notice stopped_call() const noexcept { return {Int(KeyOf(Store::kInt, "notices_told")), 1}; }
  // The resume record could not be kept up to date; the episode ends when
  // it is again.
  Notice resume_record_problem() const noexcept {
    return {Int(KeyOf(Store::kInt, "notices_told")), 2};
  }
  // The token goes in clear text to another machine; told for each address.
  AddressNotice clear_text() const noexcept {
    return {host(), KeyOf(Store::kInt, "clear_text_address"),
            KeyCountOf(Store::kInt, "clear_text_address")};
  }
};

// The whole state of one study instance.
struct ForwarderState {
  explicit ForwarderState(HostView host) noexcept
      : forwarding(host), request(host), snapshots(host), hold(host), resume(host), notices(host) {}

  ForwardingState forwarding;
  RequestSlot request;
  SnapshotState snapshots;
  HoldTracker hold;
  ResumeState resume;
  NoticeState notices;
};

// A host date-time (microseconds) as the day count in which the state holds
// its times.
inline constexpr double DayCount(int64_t host_date_time) noexcept {
  return static_cast<double>(host_date_time) / static_cast<double>(kMicrosecondsPerDay);
}

// A day count back to a host date-time, rounded to the nearest microsecond
// (halves away from zero); NaN gives 0 and values beyond the 64-bit range
// give its nearest end.
int64_t HostDateTimeFromDayCount(double day_count) noexcept;

// The index after a fill, kept within the 32-bit range.
constexpr int32_t IndexAfter(int32_t index) noexcept {
  return index < std::numeric_limits<int32_t>::max() ? index + 1 : index;
}

}  // namespace vantle
