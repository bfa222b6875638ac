// The study's whole memory between calls, in named parts. Every value lives
// in the host's per-instance persistent values under its key of the table
// in host/state_keys.h, and a part reaches it by the table's name
// (state.request.Int<"request_in_flight">()). Each access asks the host for
// the value's reference and returns it, so the value is read and written in
// place; nothing is copied or cached here. A new instance reads 0
// everywhere, which means "not yet" or "none" for every value.
//
// Also here: the unit of the stored times (day counts) and the step of the
// fill cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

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

// The name of a value of the table, as a template argument.
template <std::size_t N>
struct ValueName {
  consteval ValueName(const char (&name)[N]) noexcept {  // from a literal, implicitly
    for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
  }
  constexpr std::string_view view() const noexcept { return {text, N - 1}; }
  char text[N];
};

// One part of the state: the values of the table that belong to it, each
// reached by its name, in the store and under the key that the table
// gives. Naming a value of another part, or of the other store, does not
// compile.
template <StatePart P>
class StateValues {
 public:
  explicit StateValues(HostView host) noexcept : host_(host) {}

  template <ValueName kName>
  int32_t& Int() const noexcept {
    static_assert(PartOf(Store::kInt, kName.view()) == P, "a value of another part");
    return host_.PersistentInt(KeyOf(Store::kInt, kName.view()));
  }
  template <ValueName kName>
  double& Double() const noexcept {
    static_assert(PartOf(Store::kDouble, kName.view()) == P, "a value of another part");
    return host_.PersistentDouble(KeyOf(Store::kDouble, kName.view()));
  }

 protected:
  HostView host() const noexcept { return host_; }

 private:
  HostView host_;
};

// Where forwarding stands: the fill cursor, the binding and the account
// filter that decide where it starts.
using ForwardingState = StateValues<StatePart::kForwarding>;

// The one request that may be in flight, and the gate before the next.
struct RequestSlot : StateValues<StatePart::kRequest> {
  using StateValues::StateValues;
  // The retry gate of the requests.
  RetryTimer retry() const noexcept { return RetryTimer(Double<"retry_not_before">()); }
};

// The position snapshots that the app answered.
using SnapshotState = StateValues<StatePart::kSnapshots>;

// The hold-excursion tracker: the high and low of the position held now,
// and a finished hold's excursion that waits for its flat snapshot.
using HoldTracker = StateValues<StatePart::kHold>;

// What this instance keeps of its resume record (study/resume.h).
struct ResumeState : StateValues<StatePart::kResume> {
  using StateValues::StateValues;
  // The retry timer of a failed write of the record.
  RetryTimer retry() const noexcept { return RetryTimer(Double<"resume_retry_not_before">()); }
};

// What the trader has been told, for the messages that are told once per
// episode (host/notice.h).
struct NoticeState : StateValues<StatePart::kNotices> {
  using StateValues::StateValues;
  // The exchange's problem messages; the episode ends when the app accepts
  // a request again.
  Notice problem() const noexcept { return {Int<"problem_shown">(), 1}; }
  // The account filter's skip message; the episode ends when the filter
  // text changes.
  Notice filter_skip() const noexcept { return {Int<"filter_skip_shown">(), 1}; }
  // The symbol mismatch error; the episode ends when the binding changes.
  Notice symbol_mismatch() const noexcept { return {Int<"symbol_mismatch_reported">(), 1}; }
  // A call stopped by an error; told once in the instance's life.
  Notice stopped_call() const noexcept { return {Int<"notices_told">(), 1}; }
  // The resume record could not be kept up to date; the episode ends when
  // it is again.
  Notice resume_record_problem() const noexcept { return {Int<"notices_told">(), 2}; }
  // The token goes in clear text to another machine; told for each address.
  AddressNotice clear_text() const noexcept {
    return {host(), KeyOf(Store::kInt, "clear_text_address"),
            KeyCountOf(Store::kInt, "clear_text_address")};
  }
};

// The state line on the chart: what the requests' outcomes say of it, and
// the line shown last (study/status_line.h).
using StatusState = StateValues<StatePart::kStatus>;

// The whole state of one study instance.
struct ForwarderState {
  explicit ForwarderState(HostView host) noexcept
      : forwarding(host),
        request(host),
        snapshots(host),
        hold(host),
        resume(host),
        notices(host),
        status(host) {}

  ForwardingState forwarding;
  RequestSlot request;
  SnapshotState snapshots;
  HoldTracker hold;
  ResumeState resume;
  NoticeState notices;
  StatusState status;
};

// A host date-time (microseconds) as the day count in which the state holds
// its times.
inline constexpr double DayCount(int64_t host_date_time) noexcept {
  return static_cast<double>(host_date_time) / static_cast<double>(kMicrosecondsPerDay);
}

// A whole double as a 64-bit integer: NaN gives 0 and values beyond the
// 64-bit range give its nearest end (a cast of those would be undefined).
int64_t SaturatedInt64(double whole) noexcept;

// A day count back to a host date-time, rounded to the nearest microsecond
// (halves away from zero); NaN gives 0 and values beyond the 64-bit range
// give its nearest end.
int64_t HostDateTimeFromDayCount(double day_count) noexcept;

// The index after a fill, kept within the 32-bit range.
constexpr int32_t IndexAfter(int32_t index) noexcept {
  return index < std::numeric_limits<int32_t>::max() ? index + 1 : index;
}

}  // namespace vantle
