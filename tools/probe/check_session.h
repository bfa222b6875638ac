// The probe's check session for vantle-bridge-check. While the checker's
// file `Vantle/probe-check.txt` (the checker's base URL) exists below
// LOCALAPPDATA, the probe notes what the host does on every call in
// `Vantle/probe-trace.txt`, one line per observation, and its first
// instance runs a fixed sequence of POSTs to the checker:
//
//   /check/1  answered after 1.5 s; right after starting it the probe tries
//             /check/2 (answered at once), which the host must refuse or
//             whose answer alone it must deliver. While /check/1's answer
//             is due (from 1 s to 2.3 s after its start) the probe stays
//             in its call and watches the record, which must not change
//             under it.
//   /check/3  answered with status 204 and no body
//   /check/4  answered with status 401 and a body, which must arrive as it is
//   /check/5  never answered: the host's own transfer must end within 15 s
//
// Before each of them it writes a line to the host's message log, which
// must not call the study from inside (a call that begins on the thread of
// a running call is noted as such).
//
// On the first two calls of each instance it hands set_status_text (when
// the record offers it) a state line from a buffer that it overwrites right
// after, and notes what status_text then reads: the bridge must keep each
// text whole.
//
// After the last answer it goes on noting calls until the session has
// lasted 15 s and the chart has shown 3 fills (or 45 s have passed), and
// then notes "done".
//
// On every call it also notes the inputs the record holds and whether the
// texts that it gave Account and Symbol come back byte for byte, the first
// host text that is not UTF-8, the chart's position beside the buys less
// the sells of its fills, a fill text that changed before the call ended,
// and a store value that is misaligned or overlaps another. Trace lines
// are words of the form key=value; values are written with TraceField.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/vantle_host.h"

namespace vantle::probe {

struct ExchangeState;

// The probe's inputs, by index. Account and Symbol hold texts that the
// probe gives them in the defaults call, UTF-8 beyond ASCII, which the host
// must hand back byte for byte on every call, as it hands over the chart's
// own account and symbol. There are seven, as the study has, so that a
// record with fewer entries shows.
struct ProbeInput {
  const char* label;
  int32_t kind;
  bool yes;          // a yes/no input's default
  const char* text;  // a text input's default; nullptr for none
};
inline constexpr int32_t kInputCount = 7;
inline constexpr ProbeInput kInputs[kInputCount] = {
    {"Post", VANTLE_INPUT_YES_NO, false, nullptr},
    {"URL", VANTLE_INPUT_TEXT, false, nullptr},
    {"Note", VANTLE_INPUT_TEXT, false, nullptr},
    {"Account", VANTLE_INPUT_TEXT, false, "Sim-M\xC3\xBCller-\xE2\x82\xAC"},  // Sim-Müller-€
    {"Symbol", VANTLE_INPUT_TEXT, false, "NQM26-\xC3\x9F-\xE6\x97\xA5"},      // NQM26-ß-日
    {"Normalize", VANTLE_INPUT_YES_NO, true, nullptr},
    {"Verbose", VANTLE_INPUT_YES_NO, true, nullptr},
};

// What the probe saw in a defaults call.
struct DefaultsSeen {
  bool copied = true;                     // every text the probe handed over was copied
  int32_t label_index = -1;               // the first input not showing its own label, or -1
  std::optional<std::string> label_read;  // what that input showed (none: NULL)
};

// The file names below LOCALAPPDATA, with '/' as the separator.
inline constexpr const char* kCheckFile = "Vantle/probe-check.txt";
inline constexpr const char* kTraceFile = "Vantle/probe-trace.txt";

// A text as one trace value: bytes outside '!' to '~' and the bytes '%',
// '=' and '~' as %XX; NULL as "~".
std::string TraceField(const char* text);
std::string TraceField(std::string_view text);

// What the probe compares to see that the record stays as it is during a
// call: every data member (texts by pointer and content) and every
// operation.
struct RecordPicture {
  std::string members[24];
  static RecordPicture Of(const vantle_host* host);
  // The name of the first member that differs from before, or nullptr.
  const char* Changed(const RecordPicture& before) const;
};

// The session of one call. Active when the check file exists below folder
// (LOCALAPPDATA, UTF-8).
class CheckSession {
 public:
  explicit CheckSession(const std::optional<std::string>& folder);
  bool active() const { return !base_url_.empty(); }

  // Notes a defaults call: whether the host copied every text that the
  // probe handed over in it, and whether each input kept its own label.
  void NoteDefaults(const vantle_host* host, const DefaultsSeen& seen) const;
  // Notes a record that the probe refused, and why.
  void NoteRefused(const char* why) const;
  // An ordinary call: notes what the host hands over and runs the next step
  // of the POST sequence.
  void Call(vantle_host* host);

 private:
  void Note(const std::string& line) const;
  std::string CallLine(vantle_host* host, int32_t instance, int32_t calls) const;
  void Exchange(vantle_host* host, ExchangeState& state, int32_t fills);
  bool Start(vantle_host* host, int32_t seq, const char* word);
  void Log(vantle_host* host, const std::string& text);
  void Watch(vantle_host* host, double until_ms);
  void Look(vantle_host* host, const char* where);
  void ShowStatus(vantle_host* host) const;

  std::string base_url_;
  std::filesystem::path trace_path_;
  RecordPicture picture_;  // the record as the probe last left it
  int32_t call_number_ = 0;
  int64_t entered_ = 0;      // the number of this call among the record's calls
  bool overlapped_ = false;  // it began while another call of the record ran
};

}  // namespace vantle::probe
