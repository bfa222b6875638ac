/*
 * Passes message texts to the host's message log and the diagnostic log file, with a notice or a
 * flag deciding who gets them.
 */
#include "exchange/reporting.h"

#include "localfiles/diagnostic_log.h"

namespace vantle {

void ReportMessage(HostView host, const Platform& os, const char* text) {
  host.AddMessageLog(text);
  AppendLogLine(os, text);
}

void ReportProblemOnce(HostView host, const Platform& os, const char* text, Notice notice) {
  if (notice.Tell()) host.AddMessageLog(text);
  AppendLogLine(os, text);
}

void ReportMessageOnce(HostView host, const Platform& os, const char* text, Notice notice) {
  // Tell() guards both logs here, so a repeat within the episode leaves no line in the file
  // either.
  if (notice.Tell()) ReportMessage(host, os, text);
}

void ReportVerbose(HostView host, const Platform& os, const char* text, bool show) {
  if (show) host.AddMessageLog(text);
  AppendLogLine(os, text);
}

}  // namespace vantle
