// Appends lines to the diagnostic log file, for the tests of several
// processes appending to one file at once:
//   vantle_log_writer [--gate] WRITER COUNT [SIZE_LIMIT]
// writes COUNT lines "writer WRITER line N <padding>". With --gate it
// starts only once the file "writers-go" exists in LOCALAPPDATA, so that
// writers started one after the other write at the same time. Without SIZE_LIMIT
// each goes through AppendLogLine; with it, the same line is appended with
// that size limit for the log file in place of the study's own. Lines that
// found the file busy are written before the program ends, as a study's
// later calls would write them.
#include <cstdlib>
#include <optional>
#include <string>

#include "localfiles/diagnostic_log.h"
#include "localfiles/paths.h"
#include "payload/timestamp_text.h"

int main(int argc, char** argv) {
  const vantle::SystemPlatform os;
  const bool gated = argc > 1 && std::string(argv[1]) == "--gate";
  if (gated) {
    --argc;
    ++argv;
  }
  if (argc != 3 && argc != 4) return 2;
  const std::string writer = argv[1];
  const int count = std::atoi(argv[2]);
  const std::optional<vantle::NativeString> local_app_data = os.LocalAppData();
  if (!local_app_data) return 2;
  const vantle::NativeString gate =
      *local_app_data + vantle::kPathSeparator + VANTLE_NATIVE("writers-go");
  for (int wait = 0; gated && wait < 60000 && !os.ReadWholeFile(gate, 1); ++wait) {
    os.Pause(1000);
  }
  vantle::LogFiles files{vantle::LogFilePath(*local_app_data),
                         vantle::OlderLogFilePath(*local_app_data), vantle::kLogFileSizeLimit};
  if (argc == 4) files.size_limit = std::strtoull(argv[3], nullptr, 10);
  vantle::LogMemory& memory = vantle::ProcessLogMemory();
  os.CreateFolders(vantle::FolderOf(files.path));
  const std::string padding(200, 'x');
  for (int line = 0; line < count; ++line) {
    const std::string text = "writer " + writer + " line " + std::to_string(line) + " " + padding;
    if (argc == 3) {
      vantle::AppendLogLine(os, text.c_str());
      continue;
    }
    const std::string bytes = vantle::LogTimeText(os.UtcSecondsNow()) + "  " + text + "\n";
    vantle::AppendToLog(os, files, memory, bytes);
  }
  // The kept lines, on "later calls" a millisecond apart.
  for (int call = 0; call < 60000 && memory.waiting; ++call) {
    os.Pause(1000);
    vantle::WriteKeptLines(os, files, memory);
  }
  return memory.waiting ? 3 : 0;
}
