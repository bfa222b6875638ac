// The study's three ways of reporting a message. Every message goes to the
// diagnostic log file; the host's message log gets it always, once per
// problem, or only with verbose logging.
#pragma once

#include <cstdint>

#include "host/host_view.h"
#include "localfiles/platform.h"

namespace vantle {

// The host's message log, then the log file.
void ReportMessage(HostView host, const Platform& os, const char* text);

// The host's message log only while shown is 0 (then shown := 1); the log
// file always. The caller owns the flag and clears it.
void ReportProblemOnce(HostView host, const Platform& os, const char* text, int32_t& shown);

// The host's message log only when show is true; the log file always.
void ReportVerbose(HostView host, const Platform& os, const char* text, bool show);

}  // namespace vantle
