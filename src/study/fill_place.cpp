#include "study/fill_place.h"

#include <algorithm>
#include <optional>
#include <string>

#include "exchange/reporting.h"
#include "payload/integer_text.h"
#include "payload/text_concat.h"
#include "payload/timestamp_text.h"
#include "study/listed_fills.h"
#include "study/resume.h"

namespace vantle {

namespace {

bool Noted(const CallContext& call) {
  const ForwardingState& forwarding = call.state.forwarding;
  return forwarding.Int<"place_fill_count">() == IndexAfter(call.fill_count) &&
         forwarding.Int<"place_cursor">() == forwarding.Int<"fill_cursor">();
}

bool FillInFlight(const ForwarderState& state) {
  return state.request.Int<"request_in_flight">() != 0 &&
         state.request.Int<"in_flight_is_position">() == 0;
}

// Notes the fill before the cursor as the settled one, when one is listed
// there; the last one noted stays otherwise (a cursor past the list is a
// change of the list, found again from that fill).
void TakeNote(const CallContext& call) {
  const ForwardingState& forwarding = call.state.forwarding;
  const int32_t cursor = forwarding.Int<"fill_cursor">();
  if (cursor > 0 && cursor <= call.fill_count) {
    forwarding.Int<"settled_identity">() = static_cast<int32_t>(IdentityAt(call.host, cursor - 1));
    forwarding.Double<"settled_date_time">() =
        static_cast<double>(call.host.GetFill(cursor - 1).date_time);
  }
  forwarding.Double<"next_identity">() = cursor >= 0 && cursor < call.fill_count
                                             ? static_cast<double>(IdentityAt(call.host, cursor))
                                             : 0.0;
  forwarding.Int<"place_fill_count">() = IndexAfter(call.fill_count);
  forwarding.Int<"place_cursor">() = cursor;
}

// What a place found from the settled fill's time forwards: fills of its
// very time that are listed may not have been sent.
std::string FillsFromItsTimeForwarded(int32_t count) {
  if (count == 0) return "no fill listed is from its time on.";
  return FillsListedForwarded(count, "from its time on");
}

std::string ListChanged(int32_t count, int32_t before) {
  return Concat({"Vantle: the chart's list of fills changed (", IntegerText(count),
                 count == 1 ? " fill" : " fills", " listed, ", IntegerText(before), " before)"});
}

// The list changed under the cursor: the place is found again.
void FindPlaceAgain(const CallContext& call, int32_t before) {
  const ForwarderState& state = call.state;
  const ForwardingState& forwarding = state.forwarding;
  const int32_t cursor = forwarding.Int<"fill_cursor">();
  const bool fill_in_flight = FillInFlight(state);
  int32_t& in_flight_index = state.request.Int<"in_flight_fill_index">();
  ResumeRecordPlaceMoved(state);

  // A match among alike fills that reach the front of the list is not
  // known for sure: forwarding then goes on from the first of them, and
  // sends again rather than passes over a fill.
  if (fill_in_flight && cursor < before) {
    const std::optional<int32_t> waiting =
        FindListedFill(call.host, call.fill_count,
                       static_cast<uint32_t>(forwarding.Double<"next_identity">()), cursor);
    if (waiting && !UncertainAlikeStart(call.host, *waiting)) {
      forwarding.Int<"fill_cursor">() = *waiting;
      in_flight_index = *waiting;
      ReportMessage(call.host, call.os,
                    Concat({ListChanged(call.fill_count, before), ": the fill in flight, #",
                            IntegerText(cursor), ", is #", IntegerText(*waiting),
                            " now; forwarding goes on from it."})
                        .c_str());
      return;
    }
  }

  const std::optional<int32_t> settled =
      cursor > 0
          ? FindListedFill(call.host, call.fill_count,
                           static_cast<uint32_t>(forwarding.Int<"settled_identity">()), cursor - 1)
          : std::nullopt;
  const std::optional<int32_t> uncertain =
      settled ? UncertainAlikeStart(call.host, *settled) : std::nullopt;
  // Nothing settled, or the settled fill where it was: only the fill in
  // flight went, and forwarding goes on from where it stood.
  if (cursor <= 0 || (fill_in_flight && settled == cursor - 1 && !uncertain)) {
    const int32_t place = std::max(cursor, 0);
    forwarding.Int<"fill_cursor">() = place;
    if (fill_in_flight) in_flight_index = -1;
    ReportMessage(call.host, call.os,
                  Concat({ListChanged(call.fill_count, before), ": the fill in flight, #",
                          IntegerText(cursor),
                          ", is no longer listed; forwarding goes on from index ",
                          IntegerText(place), "."})
                      .c_str());
    return;
  }
  int32_t place = 0;
  std::string message;
  if (settled) {
    place = uncertain ? *uncertain : *settled + 1;
    message =
        Concat({ListChanged(call.fill_count, before), ": the last fill that the study settled, #",
                IntegerText(cursor - 1), ", is #", IntegerText(*settled),
                " now; forwarding goes on from index ", IntegerText(place), "."});
  } else {
    // Kept in a double: exact up to 2^53 microseconds, the host's extremes
    // back at their ends.
    const int64_t date_time = SaturatedInt64(forwarding.Double<"settled_date_time">());
    place = FirstFillAfter(call.host, call.fill_count, date_time, true);
    message = Concat({ListChanged(call.fill_count, before),
                      " and no longer lists the last fill that the study settled (#",
                      IntegerText(cursor - 1), ", made at ",
                      TimestampText(call.host.ConvertTime(date_time)), "); ",
                      FillsFromItsTimeForwarded(call.fill_count - place)});
  }
  forwarding.Int<"fill_cursor">() = place;
  // The fill in flight is no longer listed: its answer names no listed
  // fill and leaves the cursor where it is now.
  if (fill_in_flight) in_flight_index = -1;
  ReportMessage(call.host, call.os, message.c_str());
}

// Whether the list still holds the noted fills where they were: the
// settled one before the cursor, and the one in flight at it. A list kept
// at a fixed length drops its oldest fill as each new one comes: the count
// stays, and only the fills show the change.
bool PlaceHolds(const CallContext& call) {
  const ForwardingState& forwarding = call.state.forwarding;
  const int32_t cursor = forwarding.Int<"fill_cursor">();
  if (cursor > call.fill_count) return false;
  if (cursor > 0 && IdentityAt(call.host, cursor - 1) !=
                        static_cast<uint32_t>(forwarding.Int<"settled_identity">())) {
    return false;
  }
  return !FillInFlight(call.state) ||
         (cursor < call.fill_count &&
          IdentityAt(call.host, cursor) ==
              static_cast<uint32_t>(forwarding.Double<"next_identity">()));
}

}  // namespace

void KeepPlace(const CallContext& call) {
  const ForwardingState& forwarding = call.state.forwarding;
  const int32_t noted = forwarding.Int<"place_fill_count">();
  // A cursor that moved since the note (a call stopped by an error) has
  // nothing noted to check against.
  const bool checkable =
      noted != 0 && forwarding.Int<"place_cursor">() == forwarding.Int<"fill_cursor">();
  if (checkable && !PlaceHolds(call)) {
    FindPlaceAgain(call, noted - 1);
  } else if (checkable && noted - 1 == call.fill_count) {
    return;  // as noted
  }
  TakeNote(call);
}

void NotePlace(const CallContext& call) {
  if (!Noted(call)) TakeNote(call);
}

void ForgetPlace(const ForwardingState& forwarding) noexcept {
  forwarding.Int<"place_fill_count">() = 0;
}

}  // namespace vantle
