// Going on across a restart of the platform: the study keeps a resume
// record per account/symbol binding and account filter
// (localfiles/resume_file.h) that names the first listed fill which Vantle
// has not yet confirmed, or, when nothing waits, the last settled fill.
// Where it would start after the fills listed now (at its first call with
// "Forward fills that already existed at startup" = No, at a binding
// change, and at the first binding check when the binding differs from the
// one at that first call) it starts at the unconfirmed fill, or right after
// the settled one, when the host still lists that fill there: the fills
// made while the platform was closed (or while the chart showed another
// account) are forwarded too.
//
// A fill is settled once the cursor has moved past it: Vantle accepted it
// (also as reconciled) or rejected it as invalid, or the study skipped it
// (account filter, side, quantity). The fill in flight, and one that waits
// for a retry, is not settled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "study/call_context.h"
#include "study/forwarder_state.h"

namespace vantle {

struct ResumeStart {
  std::optional<int32_t> cursor;  // where to start instead; nothing: the usual start
  std::string message;            // to report after the start's own message; may be empty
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

// The account filter text changed, and with it the record's name: once the
// study has started, the record under the new name is written at the next
// keeping.
void ResumeRecordNameChanged(const ForwarderState& state);

}  // namespace vantle
