#include "exchange/reporting.h"

#include "localfiles/diagnostic_log.h"

namespace vantle {

namespace {

// The log file's own problem, told in the message log (and its file) after
// the message whose line found it, once each time it arises.
void TellLogFileProblem(HostView host, const Platform& os) {
  TellLogFileNotice([&](const char* notice) {
    host.AddMessageLog(notice);
    AppendLogLine(os, notice);
  });
}

}  // namespace

void ReportMessage(HostView host, const Platform& os, const char* text) {
  host.AddMessageLog(text);
  AppendLogLine(os, text);
  TellLogFileProblem(host, os);
}

void ReportProblemOnce(HostView host, const Platform& os, const char* text, Notice notice) {
  notice.Tell([&] { host.AddMessageLog(text); });
  AppendLogLine(os, text);
  TellLogFileProblem(host, os);
}

void ReportMessageOnce(HostView host, const Platform& os, const char* text, Notice notice) {
  notice.Tell([&] { ReportMessage(host, os, text); });
}

void ReportVerbose(HostView host, const Platform& os, const char* text, bool show) {
  if (show) host.AddMessageLog(text);
  AppendLogLine(os, text);
  TellLogFileProblem(host, os);
}

}  // namespace vantle
