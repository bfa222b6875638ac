// The diagnostic log file and the study's three ways of reporting a message.
// Every message goes to the log file under LOCALAPPDATA; the host's message
// log gets it always, once per problem, or only with verbose logging.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/host_view.h"
#include "localfiles/platform.h"

namespace vantle {

// LOCALAPPDATA followed by the log file's place below it.
NativeString LogFilePath(const NativeString& local_app_data);

// "YYYY-MM-DDTHH:MM:SSZ" of a time in seconds since 1970 UTC, into buffer
// (32 bytes); returns its length.
std::size_t FormatLogTime(int64_t utc_seconds, char (&buffer)[32]);

// Appends one line, "<time>  <text>\n", to the log file with one write.
// Does nothing when LOCALAPPDATA is unset; drops the line when the file
// cannot be opened. NULL text counts as empty.
void AppendLogLine(const Platform& os, const char* text);

// The host's message log, then the log file.
void ReportMessage(HostView host, const Platform& os, const char* text);

// The host's message log only while shown is 0 (then shown := 1); the log
// file always. The caller owns the flag and clears it.
void ReportProblemOnce(HostView host, const Platform& os, const char* text, int32_t& shown);

// The host's message log only when show is true; the log file always.
void ReportVerbose(HostView host, const Platform& os, const char* text, bool show);

}  // namespace vantle
