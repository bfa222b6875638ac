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

// Reports a changed filter text, stores its hash in stored_hash and
// re-arms the filter-skip message.
void ApplyAccountFilterChange(HostView host, const Platform& os, std::string_view filter,
                              uint32_t hash, int32_t& stored_hash, const ForwarderState& state);

// Compares the hash of the filter text, as entered, with the one stored in
// state on the previous call; when it differs, reports the filter as active
// or cleared, stores the new hash and re-arms the filter-skip message.
// Allocates nothing when the text is unchanged.
// The unchanged text, the usual case, is decided here in the caller.
inline void CheckAccountFilterChange(HostView host, const Platform& os, std::string_view filter,
                                     uint32_t djb2_of_filter, const ForwarderState& state) {
  const uint32_t hash = filter.empty() ? 0u : djb2_of_filter;
  int32_t& stored_hash = state.account_filter_hash();
  if (static_cast<int32_t>(hash) != stored_hash) {
    ApplyAccountFilterChange(host, os, filter, hash, stored_hash, state);
  }
}
inline void CheckAccountFilterChange(HostView host, const Platform& os, std::string_view filter,
                                     const ForwarderState& state) {
  CheckAccountFilterChange(host, os, filter, Djb2Hash(filter), state);
}
}  // namespace vantle
