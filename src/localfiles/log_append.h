// How a line goes into the diagnostic log file, on every system: each
// writer takes the file's write turn, so that no two appends meet, no line
// starts behind a cut one, and one writer moves a full file aside. The
// system gives the steps (AppendFile); the order of the steps is here, once.
//
// - The turn is tried a few times within about 2 ms, yielding the processor
//   between tries. A writer that does not get it does not write unlocked
//   (an append that Windows makes atomic is not atomic under Wine): it
//   keeps the line in its LogMemory, within kKeptLogBytes, and writes it
//   before its next line, or on a later call (WriteKeptLines, which tries
//   the turn once and does not pause), or when the library is unloaded or
//   the process ends (WriteKeptLinesAtClose, which waits for the turn up to
//   half a second and, where the system appends a write whole, appends
//   without it at last).
// - With the turn, a file that does not end with a line feed (a line cut by
//   a full disk or by a writer that died mid-write) gets one first, so that
//   every line starts on a line of its own.
// - Lines that would take the file past the size limit first move it to
//   the older file (replacing that one) and start a new one. When that is
//   refused (a folder or a held file at the older path, no rights), the
//   file takes lines up to twice its limit and then none until it can be
//   moved aside.
// - Lines that are lost all the same (a kept line beyond kKeptLogBytes,
//   lines beyond twice the limit, a line cut by a full disk) are counted;
//   the next line written is preceded by a line that gives the count. So
//   are the kept lines when the file cannot be opened at all.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "host/notice.h"
#include "localfiles/platform.h"

namespace vantle {

// The most bytes of lines that one process keeps while the file is busy.
inline constexpr std::size_t kKeptLogBytes = 256u << 10;  // 256 KiB

// The write turn is tried this many times per append, with pauses between
// the tries that add up to kTurnWaitMicroseconds.
inline constexpr int kTurnAttempts = 64;
inline constexpr int64_t kTurnWaitMicroseconds = 1890;

// At the close the turn is tried this many times, with pauses between the
// tries that add up to kCloseTurnWaitMicroseconds: an unload or the end of
// the process is no chart update, but it must not hang either.
inline constexpr int kCloseTurnAttempts = 501;
inline constexpr int64_t kCloseTurnWaitMicroseconds = 500000;

// The log file, its older file, and the size at which it is moved aside.
struct LogFiles {
  NativeString path;
  NativeString older_path;
  uint64_t size_limit = 0;
};

// What one process keeps of the log between calls; the study's instances
// in the process share it, each append holding the mutex.
struct LogMemory {
  std::mutex guard;
  std::string kept;      // whole lines not written yet, in order
  uint64_t dropped = 0;  // lines lost since the last count written
  // The file could not be moved aside at its limit (written under the guard).
  std::atomic<bool> rotation_refused{false};
  std::atomic<bool> waiting{false};  // kept lines wait for a later call
  // The log file's own told-once notices (host/notice.h).
  alignas(std::atomic_ref<uint32_t>::required_alignment) uint32_t notices = 0;

  // The refused move aside; the episode ends when the file is moved aside.
  Notice rotation_refusal() noexcept { return {notices, 1}; }
};

// The line that gives the count of lines lost, without its time.
std::string DroppedLinesText(uint64_t dropped);

// Appends line (whole lines, each ending in "\n") to the log file after the
// lines that memory kept, in one write when the turn is had.
void AppendToLog(const Platform& os, const LogFiles& files, LogMemory& memory,
                 std::string_view line);

// Writes the lines that memory keeps (after the count, if any) as
// AppendToLog does, trying the turn once; nothing at all, no system call,
// when no line waits. A count alone waits for the next line.
void WriteKeptLines(const Platform& os, const LogFiles& files, LogMemory& memory);

// Writes the lines that memory keeps, after the count of lines lost (also
// a count alone), when the study goes: the library is unloaded or the
// process ends, so that no later call will. The turn is tried
// kCloseTurnAttempts times over kCloseTurnWaitMicroseconds; when it is
// still busy then, the lines are appended without it where the system
// appends a write whole (Platform::AppendsWritesWhole), and are lost
// otherwise. It never waits for another thread of the process: when one
// holds memory's guard (at the end of a process it may have been stopped
// holding it), it returns at once.
void WriteKeptLinesAtClose(const Platform& os, const LogFiles& files, LogMemory& memory);

// Calls tell() once for each time that the file newly could not be moved
// aside, while it still cannot (rotation_refusal, told as Notice::Tell
// tells); true when it did.
template <typename Telling>
bool TellRotationRefusal(LogMemory& memory, Telling&& tell) {
  if (!memory.rotation_refused.load(std::memory_order_relaxed)) return false;
  const Notice notice = memory.rotation_refusal();
  return !notice.told() && notice.Tell(tell);
}

}  // namespace vantle
