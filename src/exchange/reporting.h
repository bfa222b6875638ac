// The study's ways of reporting a message. Every message goes to the
// diagnostic log file; the host's message log gets it always, once per
// episode of a notice (host/notice.h), or only with verbose logging.
#pragma once

#include <cstdint>

#include "host/host_view.h"
#include "host/notice.h"
#include "localfiles/platform.h"

namespace vantle {

// The host's message log, then the log file.
void ReportMessage(HostView host, const Platform& os, const char* text);

// The host's message log only the first time in the notice's episode; the
// log file always. The caller ends the episode.
void ReportProblemOnce(HostView host, const Platform& os, const char* text, Notice notice);

// The host's message log and the log file, only the first time in the
// notice's episode.
void ReportMessageOnce(HostView host, const Platform& os, const char* text, Notice notice);

// The host's message log only when show is true; the log file always.
void ReportVerbose(HostView host, const Platform& os, const char* text, bool show);

}  // namespace vantle
