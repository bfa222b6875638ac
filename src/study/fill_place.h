// Keeping forwarding's place while the study runs. The fill cursor is an
// index, but the host's list may change under it: trimmed from the front,
// cleared (an account reset), or started anew. Whenever the number of
// listed fills changes, the study checks that the fill before the cursor
// is still the one it settled; when the list has shrunk below the cursor,
// or that fill is gone, it finds its place again by what the fills are
// (study/listed_fills.h) and says so once: right after the settled fill
// where it is listed, at the fill whose answer it awaits where that is
// listed, and otherwise at the fills made after the settled one.
#pragma once

#include "study/call_context.h"
#include "study/forwarder_state.h"

namespace vantle {

// Checks the place when the fill count changed since the study last took
// note of it, and takes note of it again. A call whose count and cursor
// are those noted reads three values and returns.
void KeepPlace(const CallContext& call);

// Takes note of the place once the call's work moved the cursor.
void NotePlace(const CallContext& call);

// A start or a binding change set the cursor on another footing: the next
// call takes note of the place afresh, without checking it.
void ForgetPlace(const ForwardingState& forwarding) noexcept;

}  // namespace vantle
