// The account filter: a comma-separated list of account names that limits
// which fills the study forwards, and the per-call check that reports when
// the filter text has been set, changed or cleared.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/host_view.h"
#include "localfiles/platform.h"
#include "study/forwarder_state.h"

namespace vantle {

// True when account passes filter. The filter's entries are the pieces
// between commas, trimmed of white space; empty entries are ignored, and a
// filter without entries passes every account. An entry matches the trimmed
// account ignoring the case of A to Z, either whole or as a leading part that
// is followed in the account by a byte that is neither letter nor digit.
// White space, letters and digits are those of ASCII ("C" locale), whatever
// locale the process uses.
bool MatchesAccountFilter(std::string_view filter, std::string_view account) noexcept;

// Compares the hash of the filter text, as entered, with the one stored in
// state on the previous call; when it differs, reports the filter as active
// or cleared, stores the new hash, re-arms the filter-skip message and
// returns true. Allocates nothing when the text is unchanged.
bool CheckAccountFilterChange(HostView host, const Platform& os, std::string_view filter,
                              const ForwarderState& state);

}  // namespace vantle
