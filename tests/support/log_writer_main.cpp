// Appends lines to the diagnostic log file, for the tests of several
// processes appending to one file at once:
//   vantle_log_writer WRITER COUNT [SIZE_LIMIT]
// writes COUNT lines "writer WRITER line N <padding>". Without SIZE_LIMIT
// each goes through AppendLogLine; with it, the same line is appended with
// that size limit for the log file in place of the study's own.
#include <cstdlib>
#include <optional>
#include <string>

#include "localfiles/diagnostic_log.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  const std::string writer = argv[1];
  const int count = std::atoi(argv[2]);
  const vantle::SystemPlatform os;
  const std::optional<vantle::NativeString> local_app_data = os.LocalAppData();
  if (!local_app_data) return 2;
  const vantle::NativeString path = vantle::LogFilePath(*local_app_data);
  const vantle::NativeString older_path = vantle::OlderLogFilePath(*local_app_data);
  os.CreateFolders(vantle::FolderOf(path));
  const std::string padding(200, 'x');
  for (int line = 0; line < count; ++line) {
    const std::string text = "writer " + writer + " line " + std::to_string(line) + " " + padding;
    if (argc == 3) {
      vantle::AppendLogLine(os, text.c_str());
      continue;
    }
    const std::string bytes = vantle::FormatLogTime(os.UtcSecondsNow()) + "  " + text + "\n";
    os.AppendToFile(path, bytes, older_path, std::strtoull(argv[3], nullptr, 10));
  }
  return 0;
}
