// Going on across a restart of the platform: the study keeps a resume
// record per account/symbol binding (localfiles/resume_file.h) that names
// the first listed fill which Vantle has not yet confirmed, and where it
// would start after the fills listed now (at its first call with "Forward
// fills that already existed at startup" = No, and at a binding change) it
// starts at that fill instead, when the host still lists it there.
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

namespace vantle {

struct ResumeStart {
  std::optional<int32_t> cursor;  // where to start instead; nothing: the usual start
  std::string message;            // to report after the start's own message; may be empty
};

// Looks up the record of the chart's binding when the study is about to
// start after the call.fill_count fills that the host lists now. Sets
// resume_record for what it found; reports nothing itself.
ResumeStart ResumeFromRecord(const CallContext& call);

// Makes the record of the binding name the fill at the cursor, or removes
// it when the cursor is past every listed fill. Writes only when that
// changed since the last time; otherwise it reads one value and returns,
// allocating nothing. A write that fails is dropped.
void KeepResumeRecord(const CallContext& call);

}  // namespace vantle
