// Going on across a restart of the platform: the study keeps a resume
// record per account/symbol binding and account filter
// (localfiles/resume_file.h) that names the first listed fill which Vantle
// has not yet confirmed, or, when nothing waits, the last settled fill, by
// what that fill is (the index only as a hint). Where it would start after
// the fills listed now (at its first call with "Forward fills that already
// existed at startup" = No, or at the first listed fills when that call
// listed none; at a binding change; and at the first binding check when
// the binding differs from the one at that first call) it looks for that
// fill: at its index first, then anywhere in the list (the latest match).
// Found, it starts at the unconfirmed fill, or right after the settled
// one: the fills made while the platform was closed (or while the chart
// showed another account) are forwarded too. Not listed (a new day, a
// trimmed or cleared list), it forwards the listed fills made after it.
// A damaged record still shows that the study ran before: every listed
// fill is forwarded.
//
// A fill is settled once the cursor has moved past it: Vantle accepted it
// (also as reconciled) or rejected it as invalid, or the study skipped it
// (account filter, side, quantity). The fill in flight, and one that waits
// for a retry, is not settled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "study/call_context.h"
#include "study/forwarder_state.h"

namespace vantle {

struct ResumeStart {
  std::optional<int32_t> cursor;  // where to start instead; nothing: the usual start
  std::string message;            // to report after the start's own message; may be empty
  // The message is said also where the start is the usual one: it tells
  // of a record whose fill is not listed, or of a damaged record.
  bool told_anyway = false;
};

// Looks up the record of the chart's binding and account filter when the
// study is about to start after the listed fills (the fill count that the
// start first saw). Sets resume_record for what it found; reports nothing
// itself.
ResumeStart ResumeFromRecord(const CallContext& call, int32_t listed);

// Makes the record name the fill at the cursor, or the last listed fill as
// settled when the cursor is past every listed fill. Writes only when that
// changed since the last time (at most once per settled fill); otherwise
// it reads one value and returns, allocating nothing.
// A write that fails is tried again on the calls after the retry
// delay (and not before); the trader is told once that a restart would not
// resume where it should, and told when the record is up to date again. A
// record longer than the reader takes is not written, and said so the same
// way.
void KeepResumeRecord(const CallContext& call);

// "the fill listed <which> is forwarded (Vantle recognises any that it
// already has)." or "the N fills listed <which> are forwarded (…).": the
// tail of every message that says which fills a new place forwards.
std::string FillsListedForwarded(int32_t count, std::string_view which);

// The place of the fill that the record names moved in the host's list:
// the record is written anew at the next keeping (unless left alone).
void ResumeRecordPlaceMoved(const ForwarderState& state);

// The account filter text changed, and with it the record's name: once the
// study has started, the record under the new name is written at the next
// keeping.
void ResumeRecordNameChanged(const ForwarderState& state);

}  // namespace vantle
