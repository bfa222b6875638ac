#include "localfiles/diagnostic_log.h"

#include <ctime>
#include <string>

namespace vantle {

namespace {

// The log file's folder below LOCALAPPDATA, and the file's name in it.
#ifdef _WIN32
constexpr NativeView kLogFolderPlace = L"\\Vantle\\logs";
constexpr NativeView kLogFileName = L"\\sidecar-sierrachart.log";
#else
constexpr NativeView kLogFolderPlace = "/Vantle/logs";
constexpr NativeView kLogFileName = "/sidecar-sierrachart.log";
#endif

}  // namespace

NativeString LogFilePath(const NativeString& local_app_data) {
  return local_app_data + NativeString(kLogFolderPlace) + NativeString(kLogFileName);
}

std::size_t FormatLogTime(int64_t utc_seconds, char (&buffer)[32]) {
  const std::time_t seconds = static_cast<std::time_t>(utc_seconds);
  std::tm fields{};
#ifdef _WIN32
  if (gmtime_s(&fields, &seconds) != 0) fields = std::tm{};
#else
  if (gmtime_r(&seconds, &fields) == nullptr) fields = std::tm{};
#endif
  return std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &fields);
}

void AppendLogLine(const Platform& os, const char* text) {
  NativePath path;
  if (!os.LocalAppData(&path)) return;
  // The folder is the path without its file name and the one separator
  // before it.
  path.Append(kLogFolderPlace);
  os.CreateFolders(path.c_str());
  path.Append(kLogFileName);

  char time_text[32];
  const std::size_t time_length = FormatLogTime(os.UtcSecondsNow(), time_text);
  const std::string_view message = HostText(text);

  // The whole line is built first and handed over in one write, so that
  // lines of several writers never interleave.
  std::string line;
  line.reserve(time_length + 2 + message.size() + 1);
  line.append(time_text, time_length);
  line.append("  ");
  line.append(message);
  line.push_back('\n');
  os.AppendToFile(path.c_str(), line);
}

void ReportMessage(HostView host, const Platform& os, const char* text) {
  host.AddMessageLog(text);
  AppendLogLine(os, text);
}

void ReportProblemOnce(HostView host, const Platform& os, const char* text, int32_t& shown) {
  if (shown == 0) {
    host.AddMessageLog(text);
    shown = 1;
  }
  AppendLogLine(os, text);
}

void ReportVerbose(HostView host, const Platform& os, const char* text, bool show) {
  if (show) host.AddMessageLog(text);
  AppendLogLine(os, text);
}

}  // namespace vantle
