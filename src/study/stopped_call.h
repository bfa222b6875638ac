// A call of the study that an exception stopped. The exported study
// function catches whatever the study's code or the standard library throws
// (an allocation that fails, above all), so that nothing unwinds into the
// host. Every step of a call changes the persistent state only once its
// work is done, so a stopped call leaves the state as its last completed
// step left it, and a later call does the rest again.
#pragma once

#include "host/host_view.h"
#include "localfiles/platform.h"

namespace vantle {

// Says once per study instance, in the message log and the log file, that
// a call was stopped, naming the exception; to be called from the handler
// that caught it. The message is built without allocating; whatever fails
// while it is reported is dropped. Not in a defaults call, whose state is
// the host's.
void ReportStoppedCall(HostView host, const Platform& os) noexcept;

}  // namespace vantle
