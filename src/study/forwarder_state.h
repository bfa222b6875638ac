// The study's state (host/study_state.h) as the driver sees it: the binding
// text and the djb2 hash that detects a change of it, and what the state
// forgets when the binding changes.
#pragma once

#include <cstdint>
#include <string>

#include "host/host_view.h"
#include "host/study_state.h"
#include "payload/djb2.h"

namespace vantle {

// "<trade account>|<chart trade symbol>", nothing trimmed or normalised.
std::string BindingText(HostView host);

// Djb2Hash(BindingText(host)), computed over the parts without building the
// text, so that a call with nothing to do allocates nothing.
uint32_t BindingHash(HostView host) noexcept;

// What a change of the account/symbol binding forgets: the request in
// flight and the retry gate, the answered snapshot, the hold tracker and
// the symbol mismatch error's flag, and the state line's facts of the old
// binding (ForgetBindingFacts). The fill cursor is set by the start that
// follows.
void ForgetOnBindingChange(const ForwarderState& state) noexcept;

}  // namespace vantle
