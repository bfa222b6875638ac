// The study's state on the chart: one short line of UTF-8 that a host of
// record version 2.1 shows through set_status_text. The line is set only
// when it changes: each call forms a small key of the state (the line's
// kind, the reason and clear-text mark, the count of waiting fills and the
// time it shows), compares it with the key of the line shown last, and
// writes the line only when they differ. A call whose state is unchanged
// formats nothing and allocates nothing; a host that does not offer the
// operation is not asked anything.
//
// The lines ("·" is U+00B7, HH:MM:SS the host's time of day):
//   Vantle: off (Enabled is No)
//   Vantle: 3 fills waiting since HH:MM:SS · <reason or "sending">
//   Vantle: not forwarding this chart's account (account filter)
//   Vantle: up to date[ · last fill HH:MM:SS][ · <reason>]
// with " · token sent unencrypted" after the last two kinds while the
// token goes in clear text to another machine. The reasons end in
// "retrying" (StatusReasonText).
#pragma once

#include <string_view>

#include "exchange/status_facts.h"
#include "host/host_view.h"
#include "study/call_context.h"

namespace vantle {

// The state line after an enabled call's work.
void ShowStatusLine(const CallContext& call) noexcept;

// The state line of a call while the Enabled input is No.
void ShowDisabledStatusLine(HostView host) noexcept;

// The words of a reason, e.g. "app not running, retrying"; empty for none.
std::string_view StatusReasonText(WaitReason reason) noexcept;

}  // namespace vantle
