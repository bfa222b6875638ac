/*
 * The three functions differ only in when the host's log gets the text; the file append stands
 * outside each condition.
 */
#include "localfiles/reporting.h"

#include "localfiles/diagnostic_log.h"

namespace vantle {

void ReportMessage(HostView host, const Platform& os, const char* text) {
  host.AddMessageLog(text);
  AppendLogLine(os, text);
}

void ReportProblemOnce(HostView host, const Platform& os, const char* text, int32_t& shown) {
  // Nonzero means already shown, so repeats reach only the file.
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
