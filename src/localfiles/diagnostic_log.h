// The diagnostic log file under LOCALAPPDATA: one line per message, each
// with the time at which it was written. The file is kept near
// kLogFileSizeLimit: the line that would take it past that size moves it to
// the older log file beside it (replacing the one there) and starts a new
// file, so the two hold about twice that size at most, however long the
// study runs and however many instances and processes write.
#pragma once

#include <cstdint>
#include <string>

#include "localfiles/platform.h"

namespace vantle {

inline constexpr uint64_t kLogFileSizeLimit = 8u << 20;  // 8 MiB

// LOCALAPPDATA followed by the log file's place below it.
NativeString LogFilePath(const NativeString& local_app_data);

// The older log file: the log file's path with ".1" added.
NativeString OlderLogFilePath(const NativeString& local_app_data);

// "YYYY-MM-DDTHH:MM:SSZ" of a time in seconds since 1970 UTC.
std::string FormatLogTime(int64_t utc_seconds);

// Appends one line, "<time>  <text>\n", to the log file with one write.
// The text stays one line: its control bytes (line breaks included) are
// written out as \r, \n, \t or \xNN, and any other text is written byte for
// byte. Does nothing when LOCALAPPDATA is unset; drops the line when the
// file cannot be opened. NULL text counts as empty.
void AppendLogLine(const Platform& os, const char* text);

}  // namespace vantle
