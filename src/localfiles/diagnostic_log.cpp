#include "localfiles/diagnostic_log.h"

#include <optional>
#include <string_view>

#include "host/host_view.h"
#include "localfiles/paths.h"
#include "payload/control_bytes.h"
#include "payload/timestamp_text.h"

namespace vantle {

namespace {

// The log file's folder below LOCALAPPDATA.
NativeString LogFolderBelow(const NativeString& local_app_data) {
  return PathBelow(local_app_data, {"Vantle", "logs"});
}

// The older log file: the log file's name with this added.
constexpr NativeView kOlderLogSuffix = VANTLE_NATIVE(".1");

}  // namespace

NativeString LogFilePath(const NativeString& local_app_data) {
  return PathBelow(local_app_data, {"Vantle", "logs", "sidecar-sierrachart.log"});
}

NativeString OlderLogFilePath(const NativeString& local_app_data) {
  return LogFilePath(local_app_data) + NativeString(kOlderLogSuffix);
}

namespace {

LogFiles LogFilesBelow(const NativeString& local_app_data) {
  return LogFiles{LogFilePath(local_app_data), OlderLogFilePath(local_app_data), kLogFileSizeLimit};
}

}  // namespace

namespace {

// The owner of the process's log memory. The lines it keeps outlive the
// calls that made them, and no call may come after it ends: it writes them
// as it ends rather than lose them.
class ProcessLog {
 public:
  ProcessLog() = default;
  ProcessLog(const ProcessLog&) = delete;
  ProcessLog& operator=(const ProcessLog&) = delete;
  ~ProcessLog() {
    try {
      WriteKeptLogLinesAtClose(SystemPlatform(), memory);
    } catch (...) {
      // Out of memory at the close: the kept lines are lost with it.
    }
  }

  LogMemory memory;
};

}  // namespace

LogMemory& ProcessLogMemory() noexcept {
  // Shared by every instance of the study in this process, for as long as
  // the library stays loaded; the host's per-instance values hold numbers
  // only.
  static ProcessLog log;
  return log.memory;
}

void AppendLogLine(const Platform& os, LogMemory& memory, const char* text) {
  const std::optional<NativeString> local_app_data = os.LocalAppData();
  if (!local_app_data) return;
  os.CreateFolders(LogFolderBelow(*local_app_data));

  // The whole line is built first and handed over in one write, so that
  // lines of several writers never interleave.
  const std::string_view message = HostText(text);
  std::string line = LogTimeText(os.UtcSecondsNow());
  line.reserve(line.size() + 2 + message.size() + 1);
  line += "  ";
  AppendWithControlBytesShown(line, message);
  line += '\n';
  AppendToLog(os, LogFilesBelow(*local_app_data), memory, line);
}

void AppendLogLine(const Platform& os, const char* text) {
  AppendLogLine(os, ProcessLogMemory(), text);
}

void WriteKeptLogLines(const Platform& os, LogMemory& memory) {
  if (!memory.waiting.load(std::memory_order_relaxed)) return;
  const std::optional<NativeString> local_app_data = os.LocalAppData();
  if (!local_app_data) return;
  WriteKeptLines(os, LogFilesBelow(*local_app_data), memory);
}

void WriteKeptLogLines(const Platform& os) { WriteKeptLogLines(os, ProcessLogMemory()); }

void WriteKeptLogLinesAtClose(const Platform& os, LogMemory& memory) {
  const std::optional<NativeString> local_app_data = os.LocalAppData();
  if (!local_app_data) return;
  WriteKeptLinesAtClose(os, LogFilesBelow(*local_app_data), memory);
}

}  // namespace vantle
