#include "localfiles/diagnostic_log.h"

#include <ctime>
#include <string>

#include "payload/date_time.h"
#include "payload/json_text.h"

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

// Room in place for a line with a message of up to 1 KiB.
constexpr std::size_t kLogLineInline = 32 + 1024;

}  // namespace

NativeString LogFilePath(const NativeString& local_app_data) {
  return local_app_data + NativeString(kLogFolderPlace) + NativeString(kLogFileName);
}

std::size_t FormatLogTime(int64_t utc_seconds, char (&buffer)[32]) {
  // Years 1970 to 9999 from the project's own date breakdown and a digit
  // table; other times through the C library, as before.
  constexpr int64_t kSecondsPerDay = 86400;
  constexpr int64_t kDayNumberOf1970 = 25569;            // days from 1899-12-30
  constexpr int64_t kFirstSecondOf10000 = 253402300800;  // 10000-01-01T00:00:00Z
  if (utc_seconds >= 0 && utc_seconds < kFirstSecondOf10000) {
    const auto day_number = static_cast<int32_t>(utc_seconds / kSecondsPerDay + kDayNumberOf1970);
    const auto second_of_day = static_cast<int32_t>(utc_seconds % kSecondsPerDay);
    const CivilDate date = DateFromDayNumber(day_number);
    char* out = buffer;
    out = WritePadded(out, date.year, 4);
    *out++ = '-';
    out = WritePadded(out, date.month, 2);
    *out++ = '-';
    out = WritePadded(out, date.day, 2);
    *out++ = 'T';
    out = WritePadded(out, second_of_day / 3600, 2);
    *out++ = ':';
    out = WritePadded(out, second_of_day / 60 % 60, 2);
    *out++ = ':';
    out = WritePadded(out, second_of_day % 60, 2);
    *out++ = 'Z';
    return static_cast<std::size_t>(out - buffer);
  }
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
  // lines of several writers never interleave. A line of a usual message is
  // built in place.
  InlineBuffer<char, kLogLineInline> line;
  line.Reserve(time_length + 2 + message.size() + 1);
  line.Append(std::string_view(time_text, time_length));
  line.Append("  ");
  line.Append(message);
  line.Append('\n');
  os.AppendToFile(path.c_str(), line.view());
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
