// Appends lines to the diagnostic log file, for the tests of several
// processes appending to one file at once:
//   vantle_log_writer [--gate] [--close] WRITER COUNT [SIZE_LIMIT]
// writes COUNT lines "writer WRITER line N <padding>". With --gate it
// starts only once the file "writers-go" exists in LOCALAPPDATA, so that
// writers started one after the other write at the same time. Without SIZE_LIMIT
// each goes through AppendLogLine; with it, the same line is appended with
// that size limit for the log file in place of the study's own. Lines that
// found the file busy are written before the program ends, as a study's
// later calls would write them; with --close the program ends right after
// its last line, as a chart that closes, and leaves them to the process's
// log memory, which writes them as the process ends.
//   vantle_log_writer --study LIBRARY
// loads the study library, makes its defaults call and one more call, whose
// message finds the file busy while the test holds the file's turn, and
// writes the file "called" in LOCALAPPDATA. Once the file "end" is there it
// ends without unloading the library, as a platform that closes: the
// library's lines are written as the process ends.
#include <cstdlib>
#include <optional>
#include <string>

#include "localfiles/diagnostic_log.h"
#include "localfiles/paths.h"
#include "memory_host.h"
#include "payload/timestamp_text.h"
#include "study_library.h"

namespace {

// Whether the file at path appears within a minute.
bool WaitForFile(const vantle::Platform& os, const vantle::NativeString& path) {
  for (int wait = 0; wait < 60000; ++wait) {
    if (os.ReadWholeFile(path, 1)) return true;
    os.Pause(1000);
  }
  return false;
}

int RunStudyAndEnd(const vantle::Platform& os, const vantle::NativeString& local_app_data,
                   const char* library_path) {
  // Never unloaded: the process ends with the library loaded (and the
  // pointer kept, for the leak checker).
  static vantle::testing::StudyLibrary* const library = new vantle::testing::StudyLibrary;
  if (!library->Load(library_path)) return 2;
  {
    vantle::testing::MemoryHost host(library->study);
    host.DefaultsCall();
    host.Call();
  }
  const vantle::NativeString called =
      local_app_data + vantle::kPathSeparator + VANTLE_NATIVE("called");
  if (!os.ReplaceWholeFile(called, "called")) return 2;
  return WaitForFile(os, local_app_data + vantle::kPathSeparator + VANTLE_NATIVE("end")) ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  const vantle::SystemPlatform os;
  if (argc == 3 && std::string(argv[1]) == "--study") {
    const std::optional<vantle::NativeString> local_app_data = os.LocalAppData();
    return local_app_data ? RunStudyAndEnd(os, *local_app_data, argv[2]) : 2;
  }
  const auto flag = [&](const char* name) {
    const bool given = argc > 1 && std::string(argv[1]) == name;
    if (given) {
      --argc;
      ++argv;
    }
    return given;
  };
  const bool gated = flag("--gate");
  const bool closing = flag("--close");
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
  if (closing) return 0;
  // The kept lines, on "later calls" a millisecond apart.
  for (int call = 0; call < 60000 && memory.waiting; ++call) {
    os.Pause(1000);
    vantle::WriteKeptLines(os, files, memory);
  }
  return memory.waiting ? 3 : 0;
}
