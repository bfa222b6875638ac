// The study's whole memory between calls. Every field lives in the host's
// per-instance persistent values, reached by a fixed key: integer fields
// through persistent_int, floating fields through persistent_double (the two
// key spaces are separate). Each accessor asks the host for the value's
// reference on every call and returns it, so the value is read and written in
// place; nothing is copied or cached here. A new instance reads 0 everywhere,
// which means "not yet" or "none" for every field.
//
// Also here: the unit of the stored times (day counts), the step of the
// fill cursor, the binding text and the djb2 hash that detects a change of
// it.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "host/host_view.h"
#include "payload/djb2.h"

namespace vantle {

// Keys of the integer fields (persistent_int).
inline constexpr int32_t kKeyInitialized = 1;
inline constexpr int32_t kKeyFillCursor = 2;
inline constexpr int32_t kKeyRequestInFlight = 3;
inline constexpr int32_t kKeyInFlightFillIndex = 4;
inline constexpr int32_t kKeyLastAnsweredNet = 7;
inline constexpr int32_t kKeySnapshotAnswered = 8;
inline constexpr int32_t kKeyBindingHash = 9;
inline constexpr int32_t kKeyInFlightIsPosition = 10;
inline constexpr int32_t kKeyInFlightNet = 11;
inline constexpr int32_t kKeyPositionSeen = 12;
inline constexpr int32_t kKeyPreviousNet = 13;
inline constexpr int32_t kKeyHoldTracked = 14;
inline constexpr int32_t kKeyExcursionPending = 15;
inline constexpr int32_t kKeySymbolMismatchReported = 20;
inline constexpr int32_t kKeyHoldPartial = 21;
inline constexpr int32_t kKeyExcursionPartial = 22;
inline constexpr int32_t kKeyProblemShown = 23;
inline constexpr int32_t kKeyAccountFilterHash = 24;
inline constexpr int32_t kKeyFilterSkipShown = 25;
inline constexpr int32_t kKeyResumeRecord = 26;
inline constexpr int32_t kKeyResumeProblemShown = 27;
inline constexpr int32_t kKeyInitialBindingHash = 28;
inline constexpr int32_t kKeyLegacyRecordTaken = 29;
// The token sent with the latest request that the host started, kept only as
// its hash and length, so that a quoted answer can hide it after the
// discovery file or the inputs have changed. Kept apart from the keys above.
inline constexpr int32_t kKeySentTokenHash = 30;
inline constexpr int32_t kKeySentTokenLength = 31;
// Fields of the study's own notices beyond the exchange with the app.
inline constexpr int32_t kKeyStoppedCallShown = 40;
inline constexpr int32_t kKeyClearTextWarned = 41;

// Keys of the floating fields (persistent_double).
inline constexpr int32_t kKeyRequestSentAt = 5;
inline constexpr int32_t kKeyRetryNotBefore = 6;
inline constexpr int32_t kKeyHoldHighPrice = 16;
inline constexpr int32_t kKeyHoldHighTime = 17;
inline constexpr int32_t kKeyHoldLowPrice = 18;
inline constexpr int32_t kKeyHoldLowTime = 19;
inline constexpr int32_t kKeyResumeRetryNotBefore = 27;

class ForwarderState {
 public:
  explicit ForwarderState(HostView host) noexcept : host_(host) {}

  // 1 once the first-call initialisation has run; never cleared.
  int32_t& initialized() const noexcept { return Int(kKeyInitialized); }
  // Index (0-based, in the host's fill list) of the next fill to examine.
  int32_t& fill_cursor() const noexcept { return Int(kKeyFillCursor); }
  // 1 while a request that the host started awaits its answer.
  int32_t& request_in_flight() const noexcept { return Int(kKeyRequestInFlight); }
  // Index of the fill whose request is in flight.
  int32_t& in_flight_fill_index() const noexcept { return Int(kKeyInFlightFillIndex); }
  // Day count at which the request in flight was started.
  double& request_sent_at() const noexcept { return Double(kKeyRequestSentAt); }
  // Day count before which no request is started; 0.0: no wait.
  double& retry_not_before() const noexcept { return Double(kKeyRetryNotBefore); }
  // Net position of the last position snapshot that the app answered.
  int32_t& last_answered_net() const noexcept { return Int(kKeyLastAnsweredNet); }
  // 1 once a snapshot has been answered, which makes last_answered_net valid.
  int32_t& snapshot_answered() const noexcept { return Int(kKeySnapshotAnswered); }
  // Hash of the binding text on the last call that reached the binding check
  // (the uint32 hash's bit pattern; 0: none stored yet).
  int32_t& binding_hash() const noexcept { return Int(kKeyBindingHash); }
  // Kind of the request in flight: 0 a fill, 1 a position snapshot.
  int32_t& in_flight_is_position() const noexcept { return Int(kKeyInFlightIsPosition); }
  // Net position carried by the snapshot in flight.
  int32_t& in_flight_net() const noexcept { return Int(kKeyInFlightNet); }
  // The hold-excursion tracker has a previous reading.
  int32_t& position_seen() const noexcept { return Int(kKeyPositionSeen); }
  // Net position at the tracker's previous reading.
  int32_t& previous_net() const noexcept { return Int(kKeyPreviousNet); }
  // A hold (a non-zero position) is being tracked.
  int32_t& hold_tracked() const noexcept { return Int(kKeyHoldTracked); }
  // A finished hold's excursion waits for the next flat snapshot.
  int32_t& excursion_pending() const noexcept { return Int(kKeyExcursionPending); }
  // Highest price seen during the hold, and when (day count, UTC).
  double& hold_high_price() const noexcept { return Double(kKeyHoldHighPrice); }
  double& hold_high_time() const noexcept { return Double(kKeyHoldHighTime); }
  // Lowest price seen during the hold, and when (day count, UTC).
  double& hold_low_price() const noexcept { return Double(kKeyHoldLowPrice); }
  double& hold_low_time() const noexcept { return Double(kKeyHoldLowTime); }
  // The fill/chart symbol mismatch error has been shown for this binding.
  int32_t& symbol_mismatch_reported() const noexcept { return Int(kKeySymbolMismatchReported); }
  // The tracked hold was already open when tracking began.
  int32_t& hold_partial() const noexcept { return Int(kKeyHoldPartial); }
  // The finished hold whose excursion is pending was partial.
  int32_t& excursion_partial() const noexcept { return Int(kKeyExcursionPartial); }
  // Shown-once flag of the exchange's problem messages.
  int32_t& problem_shown() const noexcept { return Int(kKeyProblemShown); }
  // Hash of the account filter text on the last call (the uint32 hash's bit
  // pattern); 0 for an empty text.
  int32_t& account_filter_hash() const noexcept { return Int(kKeyAccountFilterHash); }
  // Shown-once flag of the account-filter skip message.
  int32_t& filter_skip_shown() const noexcept { return Int(kKeyFilterSkipShown); }
  // What this instance last left in the resume record of its binding and
  // account filter: n + 1 when it names fill n, 0 when there is none, -1
  // when a record is there that the study did not take up and must replace,
  // -2 when the record there belongs to another binding and is left alone.
  int32_t& resume_record() const noexcept { return Int(kKeyResumeRecord); }
  // 1 once the trader has been told that the resume record could not be
  // kept up to date; cleared, with a message, when it is again.
  int32_t& resume_problem_shown() const noexcept { return Int(kKeyResumeProblemShown); }
  // Day count before which a failed write or removal of the resume record
  // is not tried again; 0.0: no wait.
  double& resume_retry_not_before() const noexcept { return Double(kKeyResumeRetryNotBefore); }
  // Hash of the binding text at the initialisation when that looked up a
  // resume record (the uint32 hash's bit pattern); 0 once the first binding
  // check has run, or when the initialisation looked up none.
  int32_t& initial_binding_hash() const noexcept { return Int(kKeyInitialBindingHash); }
  // 1 while a record under its legacy name (the binding's djb2 hash) has been
  // taken up and waits to be removed with the next change of this
  // instance's own record.
  int32_t& legacy_record_taken() const noexcept { return Int(kKeyLegacyRecordTaken); }
  // TokenHash of the token sent with the latest started request (the uint32
  // hash's bit pattern), and its length in bytes; length 0: none yet.
  int32_t& sent_token_hash() const noexcept { return Int(kKeySentTokenHash); }
  int32_t& sent_token_length() const noexcept { return Int(kKeySentTokenLength); }
  // 1 once the study has said that a call of it was stopped by an error.
  int32_t& stopped_call_shown() const noexcept { return Int(kKeyStoppedCallShown); }
  // Which base URL the study last warned about because the token goes to
  // it in clear text: its djb2 hash with the lowest bit set (the uint32
  // hash's bit pattern); 0: none.
  int32_t& clear_text_warned() const noexcept { return Int(kKeyClearTextWarned); }

 private:
  int32_t& Int(int32_t key) const noexcept { return host_.PersistentInt(key); }
  double& Double(int32_t key) const noexcept { return host_.PersistentDouble(key); }

  HostView host_;
};

// A host date-time (microseconds) as the day count in which the state holds
// its times.
inline constexpr double DayCount(int64_t host_date_time) noexcept {
  return static_cast<double>(host_date_time) / 86400000000.0;
}

// A day count back to a host date-time, rounded to the nearest microsecond
// (halves away from zero); NaN gives 0 and values beyond the 64-bit range
// give its nearest end.
int64_t HostDateTimeFromDayCount(double day_count) noexcept;

// The index after a fill, kept within the 32-bit range.
constexpr int32_t IndexAfter(int32_t index) noexcept {
  return index < std::numeric_limits<int32_t>::max() ? index + 1 : index;
}

// "<trade account>|<chart trade symbol>", nothing trimmed or normalised.
std::string BindingText(HostView host);

// Djb2Hash(BindingText(host)), computed over the parts without building the
// text, so that a call with nothing to do allocates nothing.
uint32_t BindingHash(HostView host) noexcept;

}  // namespace vantle
