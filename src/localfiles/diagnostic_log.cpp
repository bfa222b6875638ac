#include "localfiles/diagnostic_log.h"

#include <ctime>
#include <string>

namespace vantle {

NativeString LogFilePath(const NativeString& local_app_data) {
  NativeString path = local_app_data;
#ifdef _WIN32
  path += L"\\Vantle\\logs\\sidecar-sierrachart.log";
#else
  path += "/Vantle/logs/sidecar-sierrachart.log";
#endif
  return path;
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
  NativeString local_app_data;
  if (!os.LocalAppData(&local_app_data)) return;
  const NativeString path = LogFilePath(local_app_data);
  os.CreateFolders(FolderOf(path));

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
  os.AppendToFile(path, line);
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
