// The diagnostic log file under LOCALAPPDATA: one line per message, each
// with the time at which it was built. The file is kept near
// kLogFileSizeLimit: the line that would take it past that size moves it to
// the older log file beside it (replacing the one there) and starts a new
// file, so the two hold about twice that size at most, however long the
// study runs and however many instances and processes write; should the
// move be refused, the file itself stops at twice that size. How a line
// goes in: log_append.h.
#pragma once

#include <cstdint>
#include <string>

#include "localfiles/log_append.h"
#include "localfiles/platform.h"

namespace vantle {

inline constexpr uint64_t kLogFileSizeLimit = 8u << 20;  // 8 MiB

// LOCALAPPDATA followed by the log file's place below it.
NativeString LogFilePath(const NativeString& local_app_data);

// The older log file: the log file's path with ".1" added.
NativeString OlderLogFilePath(const NativeString& local_app_data);

// The log's memory of this process: the lines that found the file busy,
// the count of lines lost, the refused move aside. It writes what it keeps
// as it ends (WriteKeptLogLinesAtClose), with the other objects of static
// storage of the study's library: when the library is unloaded (at
// DLL_PROCESS_DETACH on Windows, where the runtime ends them) or the
// process ends.
LogMemory& ProcessLogMemory() noexcept;

// Appends one line, "<time>  <text>\n", to the log file with one write
// (AppendToLog), after the lines that memory kept. The text stays one line:
// its control bytes (line breaks included) are written out as \r, \n, \t
// or \xNN, U+0085, U+2028 and U+2029 as \u0085, \u2028 and \u2029, and any
// other text is written byte for byte. Does nothing when LOCALAPPDATA is
// unset; drops the line when the file cannot be opened. NULL text counts as
// empty.
void AppendLogLine(const Platform& os, LogMemory& memory, const char* text);
void AppendLogLine(const Platform& os, const char* text);  // with ProcessLogMemory()

// Writes the lines that memory kept, when there are any (WriteKeptLines);
// when there are none, it returns at once, without a system call or an
// allocation.
void WriteKeptLogLines(const Platform& os, LogMemory& memory);
void WriteKeptLogLines(const Platform& os);  // with ProcessLogMemory()

// Writes the lines that memory kept, and the count of lines lost, when the
// study goes (WriteKeptLinesAtClose): it waits for the turn up to half a
// second, never for another thread, and loads no library.
void WriteKeptLogLinesAtClose(const Platform& os, LogMemory& memory);

// Told once in the message log, with the line of the message that found
// it, each time the log file newly cannot be moved aside.
inline constexpr const char* kLogNotMovedAsideText =
    "Vantle: the log file sidecar-sierrachart.log has reached its size limit and cannot be "
    "moved aside to sidecar-sierrachart.log.1 (a folder or a file held open there, or no "
    "rights); it takes lines up to twice its limit, then drops them until it can be moved.";

// Calls tell(kLogNotMovedAsideText) once for each time that the log file
// of memory newly cannot be moved aside (TellRotationRefusal).
template <typename Telling>
void TellLogFileNotice(LogMemory& memory, Telling&& tell) {
  TellRotationRefusal(memory, [&] { tell(kLogNotMovedAsideText); });
}
template <typename Telling>
void TellLogFileNotice(Telling&& tell) {  // with ProcessLogMemory()
  TellLogFileNotice(ProcessLogMemory(), tell);
}

}  // namespace vantle
