// The diagnostic log file under LOCALAPPDATA: one line per message, each
// with the time at which it was written.
#pragma once

#include <cstdint>
#include <string>

#include "localfiles/platform.h"

namespace vantle {

// LOCALAPPDATA followed by the log file's place below it.
NativeString LogFilePath(const NativeString& local_app_data);

// "YYYY-MM-DDTHH:MM:SSZ" of a time in seconds since 1970 UTC.
std::string FormatLogTime(int64_t utc_seconds);

// Appends one line, "<time>  <text>\n", to the log file with one write.
// Does nothing when LOCALAPPDATA is unset; drops the line when the file
// cannot be opened. NULL text counts as empty.
void AppendLogLine(const Platform& os, const char* text);

}  // namespace vantle
