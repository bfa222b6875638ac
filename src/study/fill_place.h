// Keeping forwarding's place while the study runs. The fill cursor is an
// index, but the host's list may change under it: trimmed from the front,
// kept at a fixed length (the oldest fill dropped as each new one comes),
// cleared (an account reset), or started anew. At every call the study
// checks that the fill before the cursor is still the one it settled, and
// that the fill whose answer it awaits is still at the cursor; when the
// list has shrunk below the cursor, or either fill is gone, it finds its
// place again by what the fills are (study/listed_fills.h) and says so
// once: right after the settled fill where it is listed, at the fill whose
// answer it awaits where that is listed, and otherwise at the fills made
// after the settled one.
#pragma once

#include "study/call_context.h"
#include "study/forwarder_state.h"

namespace vantle {

// Checks the place against the note taken of it, finds it again when the
// list changed, and takes note of it again. A call whose count and cursor
// are those noted and whose noted fills stand where they were changes
// nothing.
void KeepPlace(const CallContext& call);

// Takes note of the place once the call's work moved the cursor.
void NotePlace(const CallContext& call);

// A start or a binding change set the cursor on another footing: the next
// call takes note of the place afresh, without checking it.
void ForgetPlace(const ForwardingState& forwarding) noexcept;

}  // namespace vantle
