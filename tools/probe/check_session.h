// The probe's check session for vantle-bridge-check. While the checker's
// file `Vantle/probe-check.txt` (the checker's base URL) exists below
// LOCALAPPDATA, the probe notes what the host does on every call in
// `Vantle/probe-trace.txt`, one line per observation, and its first
// instance runs a fixed sequence of POSTs to the checker:
//
//   /check/1  answered after 1.5 s; right after starting it the probe tries
//             /check/2 (answered at once), which the host must refuse or
//             whose answer alone it must deliver
//   /check/3  answered with status 204 and no body
//   /check/4  never answered: the host's own transfer must end within 15 s
//
// and then notes "done". Trace lines are words of the form key=value;
// values are written with TraceField.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/vantle_host.h"

namespace vantle::probe {

// The file names below LOCALAPPDATA, with '/' as the separator.
inline constexpr const char* kCheckFile = "Vantle/probe-check.txt";
inline constexpr const char* kTraceFile = "Vantle/probe-trace.txt";

// A text as one trace value: bytes outside '!' to '~' and the bytes '%',
// '=' and '~' as %XX; NULL as "~".
std::string TraceField(const char* text);
std::string TraceField(std::string_view text);

// The session of one call. Active when the check file exists below folder
// (LOCALAPPDATA, UTF-8).
class CheckSession {
 public:
  explicit CheckSession(const std::optional<std::string>& folder);
  bool active() const { return !base_url_.empty(); }

  // Notes a defaults call and whether the host copied every text that the
  // probe handed over in it.
  void NoteDefaults(const vantle_host* host, bool texts_copied) const;
  // An ordinary call: notes what the host hands over and runs the next step
  // of the POST sequence.
  void Call(vantle_host* host) const;

 private:
  void Note(const std::string& line) const;
  void Exchange(vantle_host* host) const;
  bool Start(vantle_host* host, int32_t seq, const char* word) const;

  std::string base_url_;
  std::filesystem::path trace_path_;
};

}  // namespace vantle::probe
