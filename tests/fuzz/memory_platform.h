// A Platform in memory for the whole-call fuzz target: LOCALAPPDATA, the
// discovery file, the log file and the resume records as plain members, and a fixed clock. Each
// line the study appends is kept with its message text, so that a caller
// can see what one call wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "localfiles/platform.h"

namespace vantle::fuzz {

class MemoryPlatform final : public Platform {
 public:
  std::optional<NativeString> LocalAppData() const override;
  std::optional<std::string> ReadWholeFile(const NativeString& path,
                                           std::size_t max_bytes) const override;
  void CreateFolders(const NativeString& folder) const override;
  std::unique_ptr<AppendFile> OpenForAppend(const NativeString& path) const override;
  bool ReplaceWholeFile(const NativeString& path, std::string_view bytes) const override;
  int64_t UtcSecondsNow() const override { return utc_seconds; }
  void Pause(int64_t) const override {}
  bool AppendsWritesWhole() const override { return true; }

  std::optional<std::string> local_app_data =
      std::string("/home/trader/AppData/Local");  // nullopt: unset
  std::optional<std::string> discovery;  // the discovery file's bytes; nullopt: no such file
  bool log_writable = true;              // false: the log file cannot be opened
  mutable std::map<std::string, std::string>
      resume_files;               // path -> bytes, below the resume folder
  bool resume_writable = true;    // false: replacing and removing resume files fail
  mutable int resume_writes = 0;  // replacements asked for
  int64_t utc_seconds = 1773585005;

  // The message text of every line appended so far, in order; a line that
  // is not "<20-character time>  <text>\n" is a fault of the study and
  // aborts.
  mutable std::vector<std::string> log_messages;
  // Records one appended line in log_messages.
  void RecordLogLine(std::string_view bytes) const;
};

}  // namespace vantle::fuzz
