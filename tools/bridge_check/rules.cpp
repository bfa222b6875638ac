/*
 * Turns the trace text of a probe session, together with the HTTP requests the checker received,
 * into one pass or fail verdict per rule about how a host bridge behaves. ParseTrace splits the
 * text into TraceLines, JudgeSession sorts these into a Session, and each function listed in
 * kRules then reads that Session and returns the reason for a failure, or an empty text when the
 * rule holds. The rules keep no state between them and do not change the Session. Where one fault
 * would trip several rules, some rules return the empty text on purpose and leave the report to
 * the rule that names the cause. Many rules also fail when the trace holds nothing to judge, so
 * that a silent session does not pass.
 */
#include "rules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "host/vantle_host.h"
#include "payload/utf8.h"

namespace vantle::bridge_check {

namespace {

// Undoes the %XX escapes of one trace value: "a%20b" becomes "a b", since strtol reads "20" as
// hexadecimal 32 and i then moves past both digits. A lone ~ comes through unchanged, because
// IsNull looks for exactly that text.
std::string Decode(const std::string& field) {
  if (field == "~") return "~";
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    // Two characters must follow the percent sign. In "100%" none do, so the sign is kept as it
    // stands.
    if (field[i] == '%' && i + 2 < field.size()) {
      text.push_back(static_cast<char>(std::strtol(field.substr(i + 1, 2).c_str(), nullptr, 16)));
      i += 2;
    } else {
      text.push_back(field[i]);
    }
  }
  return text;
}

// True for NULL, for an empty value and also for a key that the line lacks, since Get gives the
// empty text for a missing key. A rule that has to tell NULL apart must ask IsNull first, as
// StatusTextWhole does.
bool Empty(const TraceLine& line, const std::string& key) {
  return line.IsNull(key) || line.Get(key).empty();
}

// A text of the trace with NULL as the empty text.
std::string TextOf(const TraceLine& line, const std::string& key) {
  return line.IsNull(key) ? std::string() : line.Get(key);
}

constexpr long long kMicrosPerSecond = 1000000;
// The time rules measure differences in microseconds, so this is 5,000,000 and not 5.
constexpr long long kClockSlack = 5 * kMicrosPerSecond;  // a call's own delay, generously
constexpr long long kQuarterHour = 15 * 60 * kMicrosPerSecond;
constexpr long long kWidestZone = 14 * 3600 * kMicrosPerSecond;  // UTC-12 to UTC+14
// There are 25569 days from 1899-12-30 to 1970-01-01. Adding this to a count of Unix microseconds
// moves it onto the scale that the trace's wall values use.
constexpr long long kUnixEpoch = 25569LL * 86400 * kMicrosPerSecond;
constexpr long long kLongestGapMs = 2000;
constexpr long long kFillsWanted = 3;
// Must stay in step with FewInputsHarm, which names the input that is lost for each smaller count.
constexpr long long kStudyInputs = 7;

// A trace value as a floating number; 0 when absent.
double Decimal(const TraceLine& line, const std::string& key) {
  return std::strtod(line.Get(key).c_str(), nullptr);
}

// A text of the trace as a verdict shows it: quoted, its UTF-8 as it is,
// every other byte (and every control byte) as \xNN, cut short after 80
// bytes.
std::string Shown(const std::string& text) {
  constexpr size_t kLongest = 80;
  std::string shown(1, '"');
  // A view into the caller's text, so nothing is copied until a piece is accepted. The cut is made
  // by bytes and may fall inside a multi-byte character.
  std::string_view rest(text.data(), std::min(text.size(), kLongest));
  while (!rest.empty()) {
    const size_t length = vantle::Utf8SequenceLength(rest);
    // A length of 0 means that no UTF-8 sequence starts here. Just one byte is escaped in that
    // case, so the loop moves on and can pick up a good character at the very next byte.
    if (length == 0 || static_cast<unsigned char>(rest[0]) < 0x20) {
      char escaped[8];
      // The cast to unsigned char matters where char is signed: without it the byte E9 would widen
      // to a negative int and print as FFFFFFE9. The four characters and the closing zero fit in
      // the eight bytes.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(rest[0]));
      shown += escaped;
      rest.remove_prefix(1);
    } else {
      shown.append(rest.substr(0, length));
      rest.remove_prefix(length);
    }
  }
  // Compares the full text, not the view, which the loop has used up by now. The dots stand inside
  // the quotes, so a text that really ends in three dots looks the same.
  if (text.size() > kLongest) shown += "...";
  shown += '"';
  return shown;
}

// A text of the trace as a verdict shows it, NULL as NULL.
std::string Quoted(const TraceLine& line, const std::string& key) {
  return line.IsNull(key) ? std::string("NULL") : Shown(line.Get(key));
}

// A time offset as "5 h 0 min" (its size only).
std::string Hours(long long micros) {
  // Whole minutes only, rounded down: 18,000 s gives 300 minutes and so "5 h 0 min", while 17,998
  // s gives 299 and so "4 h 59 min". The sign is dropped, and the caller adds the direction in
  // words.
  const long long minutes = std::llabs(micros) / (60 * kMicrosPerSecond);
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

// Whether offset is one of the world's time zones: within 14 h of UTC and a
// whole number of quarter hours, give or take the slack.
bool IsZoneOffset(long long offset) {
  // The slack is added here too, so that a chart at UTC+14 whose call took a few seconds is still
  // accepted.
  if (std::llabs(offset) > kWidestZone + kClockSlack) return false;
  const long long off_grid = std::llabs(offset) % kQuarterHour;
  // The remainder can lie just above a quarter hour or just below the next one. With 19,803 s (5 h
  // 30 min and 3 s) it is 3 s; with 19,797 s it is 897 s, which is 3 s short of 900. Both pass,
  // while 19,860 s leaves 60 s and fails.
  return off_grid <= kClockSlack || kQuarterHour - off_grid <= kClockSlack;
}

// What the trace and the received requests hold, sorted for the rules.
struct Session {
  // Keeps references to both vectors and pointers into the trace, so both must outlive the
  // Session, and the trace must not grow or shrink meanwhile. Each list keeps the order of the
  // trace, which the rules rely on when they take the first or the last line.
  Session(const std::vector<TraceLine>& trace_lines, const std::vector<ReceivedRequest>& requests)
      : trace(trace_lines), received(requests) {
    for (const TraceLine& line : trace) {
      if (line.kind == "defaults") defaults.push_back(&line);
      if (line.kind == "call") calls.push_back(&line);
      // Two kinds of line share this list, so a rule on starts judges the "second" lines as well,
      // and SessionCalls takes its beginning from whichever comes first.
      if (line.kind == "start" || line.kind == "second") starts.push_back(&line);
      if (line.kind == "answer") answers.push_back(&line);
    }
  }
  std::vector<const TraceLine*> Lines(const std::string& kind) const {
    std::vector<const TraceLine*> found;
    for (const TraceLine& line : trace) {
      if (line.kind == kind) found.push_back(&line);
    }
    return found;
  }
  // Gives the first answer line with this number, or null when there is none. A line without a seq
  // reads as 0 and so would match a search for 0.
  const TraceLine* AnswerOf(int seq) const {
    for (const TraceLine* line : answers) {
      if (line->Number("seq") == seq) return line;
    }
    return nullptr;
  }
  // The text that the host gave for seq: the answer that the probe took, or,
  // when that is empty, what the record showed right after the start (a
  // fault of its own rule, which leaves the text to be judged here).
  std::string TextFor(int seq) const {
    // An empty result means that neither place held a text. It does not tell whether an answer
    // line exists, so the rules that care ask AnswerOf first.
    const TraceLine* answer = AnswerOf(seq);
    if (answer != nullptr && !Empty(*answer, "text")) return answer->Get("text");
    for (const TraceLine* line : starts) {
      if (line->Number("seq") == seq && !Empty(*line, "after")) return line->Get("after");
    }
    return "";
  }
  // The calls of the instance that runs the POSTs from its first start to
  // the end of the session.
  std::vector<const TraceLine*> SessionCalls() const {
    // Without a start the window opens at 0, and without a "done" line it ends at 2^62, so a
    // session that broke off is still judged on the calls it made. Both ends are inclusive.
    const long long from = starts.empty() ? 0 : starts.front()->Number("t");
    const auto done = Lines("done");
    const long long to = done.empty() ? (1LL << 62) : done.front()->Number("t");
    std::vector<const TraceLine*> found;
    for (const TraceLine* line : calls) {
      if (line->Get("runs") == "1" && line->Number("t") >= from && line->Number("t") <= to)
        found.push_back(line);
    }
    return found;
  }

  const std::vector<TraceLine>& trace;
  const std::vector<ReceivedRequest>& received;
  std::vector<const TraceLine*> defaults, calls, starts, answers;
};

// ---- the record and the defaults call ----

std::string RecordIdentity(const Session& s) {
  // A refusal comes first, because its reason explains the session better than the missing lines
  // that would follow from it.
  const auto refused = s.Lines("refused");
  if (!refused.empty()) return "the probe refused the record: " + refused.front()->Get("why");
  if (s.defaults.empty() && s.calls.empty())
    return "the probe noted nothing: is VantleProbe loaded in place of the study, with "
           "LOCALAPPDATA the same as here?";
  // The braces copy the two lists, but the pointers in them still lead into the trace. Defaults
  // calls are looked at before ordinary calls.
  for (const auto& group : {s.defaults, s.calls}) {
    for (const TraceLine* line : group) {
      if (line->Get("magic") != "54534f484c544e56") return "magic " + line->Get("magic");
      // The major version sits above the low 16 bits: 131073 (2 * 65536 + 1) shifted right by 16
      // gives 2. Any minor version passes, and the size check below then makes sure that the
      // members of 2.0 are there.
      if ((line->Number("version") >> 16) != VANTLE_HOST_VERSION_MAJOR)
        return "version " + line->Get("version");
      if (line->Number("size") < static_cast<long long>(VANTLE_HOST_SIZE_2_0))
        return "struct_size " + line->Get("size");
    }
  }
  return "";
}

std::string DefaultsCopied(const Session& s) {
  if (s.defaults.empty()) return "no defaults call";
  for (const TraceLine* line : s.defaults) {
    // A line without the flag reads as the empty text and therefore counts as a failure.
    if (line->Get("copied") != "1")
      return "a text handed over in the defaults call changed with the study's buffer: the "
             "host kept the study's pointer";
  }
  return "";
}

std::string EachInputItsLabel(const Session& s) {
  if (s.defaults.empty()) return "no defaults call";
  // The mere presence of label_index marks a label that read back wrongly; a line without it has
  // nothing to report.
  for (const TraceLine* line : s.defaults) {
    // Labels that the bridge did not copy at all fail the rule on copies.
    if (!line->Has("label_index") || line->Get("copied") != "1") continue;
    return "after the defaults call, input " + line->Get("label_index") + " showed the label " +
           Quoted(*line, "label_read") + ", not its own \"" + line->Get("label_set") +
           "\": set_input_label must copy each label into a place of its own (with one buffer "
           "for every label, every input shows the last one)";
  }
  return "";
}

std::string TraderValuesBack(const Session& s) {
  if (s.calls.empty()) return "no call after the defaults call";
  // Holds each call to the two values that the trader set, Post as Yes and Note as "check". Post
  // only has to be nonzero, while Note must match to the letter.
  for (const TraceLine* line : s.calls) {
    if (line->Number("post") == 0 || line->Get("note") != "check")
      return "call " + line->Get("n") + " read Post=" + line->Get("post") +
             ", Note=" + line->Get("note") + " where the trader set Yes and check";
  }
  return "";
}

std::string BlankTextInput(const Session& s) {
  if (s.calls.empty()) return "no call";
  for (const TraceLine* line : s.calls) {
    // NULL and the empty text both count as blank here, and so does a line without the key.
    if (!Empty(*line, "url")) return "the blank URL input read as \"" + line->Get("url") + "\"";
  }
  return "";
}

// What a record with fewer inputs than the study's does to the study.
std::string FewInputsHarm(long long count) {
  // Counts translate to indexes from 0: a record with 5 inputs holds 0 to 4, so the input at index
  // 5 is lost, and one with 6 loses only index 6. The most harmful loss is named, as a smaller
  // count loses the later inputs too.
  if (count == 0) return "\"Enabled\" reads as No and the study does nothing";
  if (count <= 5)
    return "\"Normalize futures symbol\" reads as No and symbols go out as they are (NQM26, "
           "not NQ 06-26)";
  return "\"Verbose logging\" reads as No";
}

std::string SevenInputs(const Session& s) {
  // The inputs are checked before the question whether there was any call, so a short record seen
  // in the defaults call alone still gets the precise verdict.
  for (const auto& group : {s.defaults, s.calls}) {
    for (const TraceLine* line : group) {
      const long long count = line->Number("inputs");
      if (count >= kStudyInputs) continue;
      return "the record held " + std::to_string(count) + " inputs (input_count, or inputs " +
             "NULL) where the study has " + std::to_string(kStudyInputs) +
             ": an input at that index or beyond reads as No or as the empty text, so " +
             FewInputsHarm(count) + "; give input_count " + std::to_string(kStudyInputs) +
             " or more";
    }
  }
  return s.calls.empty() ? "no call" : "";
}

std::string TextsInUtf8(const Session& s) {
  if (s.calls.empty()) return "no call";
  const std::string ansi =
      "convert the platform's texts with CP_UTF8, not with the ANSI code page, CP_ACP";
  for (const TraceLine* line : s.calls) {
    // Both keys appear only to report a fault. Text that is not UTF-8 is reported ahead of text
    // that came back changed, since the first names the cause more closely.
    if (line->Has("utf8"))
      return line->Get("utf8") + " read " + Quoted(*line, "utf8_text") +
             ", which is not UTF-8: give every text in UTF-8 (" + ansi +
             "); the app refuses a body that is not UTF-8, and the study skips such a fill "
             "for good";
    if (line->Has("kept_index"))
      return "input " + line->Get("kept_index") + " came back as " + Quoted(*line, "kept_read") +
             " where the probe gave it " + Quoted(*line, "kept_set") +
             " in the defaults call: hand every text over byte for byte, in UTF-8 (" + ansi + ")";
  }
  return "";
}

// ---- calls ----

std::string OneCallAtATime(const Session& s) {
  for (const TraceLine* line : s.calls) {
    // A call made from inside an operation has a rule of its own.
    if (line->Get("overlap") != "0" && !line->Has("reentered"))
      return "call " + line->Get("n") + " began inside another";
  }
  return s.calls.empty() ? "no call" : "";
}

std::string NeverFromAnOperation(const Session& s) {
  for (const TraceLine* line : s.calls) {
    if (line->Has("reentered"))
      return "call " + line->Get("n") + " began inside " + line->Get("reentered") +
             ", on the thread of the call that called it: an operation must never call the "
             "study (make a chart update that the operation causes after the study's call has "
             "returned)";
  }
  return s.calls.empty() ? "no call" : "";
}

std::string RecordUnchangedInCall(const Session& s) {
  // The "changed" lines are the evidence of a fault, so none of them means that the rule holds,
  // provided there was a call to watch. Only the first is reported.
  const auto changed = s.Lines("changed");
  if (!changed.empty()) {
    const TraceLine* line = changed.front();
    return line->Get("member") + " changed while call " + line->Get("n") + " ran (seen at its " +
           line->Get("where") +
           "): only the study's own operations may change the record during a call; a thread "
           "of the bridge must hand its results over between calls";
  }
  return s.calls.empty() ? "no call" : "";
}

std::string CallsFrequent(const Session& s) {
  // Limited to the window of the POSTs, as calls before the first start or after the end need not
  // keep the pace.
  const auto calls = s.SessionCalls();
  if (calls.empty()) return "no call while the session ran";
  for (const TraceLine* line : calls) {
    // The gap runs from the end of the previous call, so a long call does not count against the
    // pace. Exactly 2000 ms still passes.
    if (line->Number("gap") > kLongestGapMs)
      return "call " + line->Get("n") + " came " + line->Get("gap") +
             " ms after the call before it ended: call the study on every chart update, also "
             "when nothing changed";
  }
  return "";
}

// ---- the persistent stores ----

std::string StoresStartedAfresh(const Session& s) {
  std::vector<const TraceLine*> afresh;
  for (const TraceLine* line : s.calls) {
    if (line->Has("afresh")) afresh.push_back(line);
  }
  if (afresh.empty()) return "";
  // Needs at least three restarts that make up at least half of the calls before it says "every
  // call". With 3 of 6 calls 6 >= 6 holds; with 3 of 7 it does not, and the first restart is
  // described on its own.
  if (afresh.size() >= 3 && afresh.size() * 2 >= s.calls.size())
    return "the instance started afresh on every call: its stores read 0 again on " +
           std::to_string(afresh.size()) + " of " + std::to_string(s.calls.size()) +
           " calls of the same record (emptied before each call, or a new set of stores each "
           "time)";
  const TraceLine& first = *afresh.front();
  if (first.Get("after_defaults") == "1")
    return "the stores of instance " + first.Get("afresh") +
           " read 0 again after a defaults call: a defaults call changes the registration and "
           "the inputs only, the stores stay";
  return "the stores of instance " + first.Get("afresh") +
         " read 0 again while its record was still in use: the bridge emptied them";
}

std::string StoresKept(const Session& s) {
  if (s.calls.empty()) return "no call";
  if (std::string afresh = StoresStartedAfresh(s); !afresh.empty()) return afresh;
  // Instances interleave in the trace, so each has its own expected count. An instance that reads
  // 0, 1, 2 is expected to read 3 next; a second 2 means that a write was lost, and a 5 that
  // someone else counted in the same store.
  std::map<std::string, long long> next;  // per instance: the count expected
  for (const TraceLine* line : s.calls) {
    const std::string instance = line->Get("inst");
    // Taken before next[instance] is touched, because operator[] would insert the key and make a
    // new instance look known.
    const bool first = next.count(instance) == 0;
    if (line->Get("never_null") != "1") return "a key below 64 gave NULL";
    if (first && line->Get("zero_start") != "1")
      return "instance " + instance + " began with values that were not 0";
    if (!first && line->Get("kept") != "1")
      return "a value written on the call before was not kept (or the integer and floating "
             "keys share a store)";
    if (line->Number("n") != (first ? 0 : next[instance]))
      return "instance " + instance + " counted " + line->Get("n") + " calls where " +
             std::to_string(first ? 0 : next[instance]) + " were made: a store is shared or reset";
    // Counts on from the value just verified, ready for this instance's next call.
    next[instance] = line->Number("n") + 1;
  }
  return "";
}

// The words of a trace value "a/b/c" one by one.
std::vector<std::string> Parts(const std::string& value) {
  std::vector<std::string> parts;
  std::istringstream words(value);
  for (std::string part; std::getline(words, part, '/');) parts.push_back(part);
  return parts;
}

std::string StoresApart(const Session& s) {
  const std::string swapped = ": are persistent_int and persistent_double swapped in the record?";
  for (const TraceLine* line : s.calls) {
    if (line->Has("store_misaligned")) {
      // Two parts, the store and the key: "double/3" is reported as persistent_double key 3, with
      // an alignment of 8 bytes; any other store name is taken as the 4-byte integer store.
      const auto parts = Parts(line->Get("store_misaligned"));
      if (parts.size() != 2) return "the probe noted a store it cannot name";
      const bool is_double = parts[0] == "double";
      return "persistent_" + parts[0] + " gave key " + parts[1] + " a pointer that is not " +
             (is_double ? "8" : "4") + "-byte aligned, as an " +
             (is_double ? "8-byte double" : "int32_t") + " needs" + swapped;
    }
    if (line->Has("store_clash")) {
      // Five parts: store and key of one value, store and key of the other, and their distance in
      // bytes.
      const auto parts = Parts(line->Get("store_clash"));
      if (parts.size() != 5) return "the probe noted a store it cannot name";
      return "persistent_" + parts[0] + " key " + parts[1] + " and persistent_" + parts[2] +
             " key " + parts[3] + " lie " + parts[4] +
             " bytes apart and overlap: every key of each store needs a value of its own" +
             (parts[0] == "double" && parts[2] == "double" && parts[4] == "4" ? swapped : "");
    }
  }
  // Two doubles just 4 bytes apart point to slots made for int32_t, which is what a swap of the
  // two stores looks like. For other overlaps the hint is left out.
  return s.calls.empty() ? "no call" : "";
}

// ---- time ----

std::string TimeMovesOn(const Session& s) {
  if (s.calls.size() < 2) return "fewer than two calls";
  const TraceLine& first = *s.calls.front();
  const TraceLine& last = *s.calls.back();
  // A count of another unit or from another epoch fails the rule below.
  if (!IsZoneOffset(first.Number("host") - first.Number("wall"))) return "";
  std::map<std::string, long long> previous;  // per instance: charts on other threads interleave
  for (const TraceLine* line : s.calls) {
    // emplace inserts only for an instance not seen yet and otherwise returns the stored entry. On
    // the first call of an instance the comparison below is therefore between equal values and
    // passes.
    const auto seen = previous.emplace(line->Get("inst"), line->Number("host")).first;
    if (line->Number("host") < seen->second)
      return "current_time went back at call " + line->Get("n");
    seen->second = line->Number("host");
  }
  const long long wall = last.Number("t") - first.Number("t");
  // host counts microseconds and t milliseconds, so the division brings both to milliseconds.
  const long long host = (last.Number("host") - first.Number("host")) / 1000;
  // On a very short span a stopped clock would stay within the tolerance below, so such a session
  // is not judged as good.
  if (wall < 5000) return "the calls spanned " + std::to_string(wall) + " ms, under 5 s";
  // A tenth of the span, but at least one second: over 60,000 ms a difference of 6,000 ms is
  // allowed, over 8,000 ms still 1,000 and not 800.
  const long long allowed = std::max(1000LL, wall / 10);
  if (std::llabs(host - wall) > allowed)
    return "current_time moved " + std::to_string(host) + " ms while the wall clock moved " +
           std::to_string(wall) + " ms";
  return "";
}

// What a current_time that is no time of any zone seems to count instead.
std::string MiscountedTime(long long host, long long wall) {
  if (std::llabs(host + kUnixEpoch - wall) <= kWidestZone + kClockSlack)
    return "it counts from 1970-01-01 (Unix time), not from 1899-12-30";
  // Counts of milliseconds or seconds are small enough to scale without overflow.
  const long long near = kWidestZone + kClockSlack;
  // The bound keeps the product in range: 2^50 * 1000 is about 1.1e18, below the 9.2e18 that a
  // long long can hold. Each unit is tried from both epochs, 1970 and 1899.
  if (std::llabs(host) < (1LL << 50) && (std::llabs(host * 1000 + kUnixEpoch - wall) <= near ||
                                         std::llabs(host * 1000 - wall) <= near))
    return "it counts milliseconds, not microseconds";
  // For example 1,700,000,000 Unix seconds times 1,000,000 plus kUnixEpoch gives the very
  // microsecond count from 1899-12-30 that the clock showed at that moment.
  if (std::llabs(host) < (1LL << 40) &&
      (std::llabs(host * kMicrosPerSecond + kUnixEpoch - wall) <= near ||
       std::llabs(host * kMicrosPerSecond - wall) <= near))
    return "it counts seconds, not microseconds";
  // A count of days, the unit of the platform's own date-time: whole days,
  // or the bits of a floating day count.
  constexpr long long kDay = 86400 * kMicrosPerSecond;
  if (std::llabs(host) < (1LL << 30) &&
      (std::llabs(host * kDay - wall) <= kDay + near ||
       std::llabs(host * kDay + kUnixEpoch - wall) <= kDay + near))
    return "it counts days, not microseconds";
  double days = 0;
  // Reads the same eight bytes as a double; memcpy does this without breaking the aliasing rules.
  // Most integers give a senseless number this way, so the tests below first demand a finite day
  // count of a plausible size.
  std::memcpy(&days, &host, sizeof days);
  if (std::isfinite(days) && std::fabs(days) < 1e7 &&
      std::fabs(days * static_cast<double>(kDay) - static_cast<double>(wall)) <=
          static_cast<double>(near))
    return "it holds a floating count of days (the bits of a double), not microseconds";
  const long long off = host - wall;
  // Within 14 hours of UTC but off the quarter-hour grid, such as a clock that runs 10 minutes
  // fast: it is shown as 600 s.
  if (std::llabs(off) <= kWidestZone + kClockSlack)
    return "it stands " + std::to_string(off / kMicrosPerSecond) +
           " s from UTC, which is no time zone's offset";
  return "it is " + std::to_string(off / (86400 * kMicrosPerSecond)) +
         " days away from the clock's date";
}

// The time rules compare the first call with the checker's clock (a later
// call's drift is the rule on moving on) and hold the offset of
// convert_time steady over every call.
std::string TimeEpochAndUnit(const Session& s) {
  if (s.calls.empty()) return "no call";
  const TraceLine& first = *s.calls.front();
  const long long host = first.Number("host");
  const long long wall = first.Number("wall");
  // The zone itself is not known here, so any offset that some zone could have is accepted.
  if (!IsZoneOffset(host - wall))
    return "current_time read " + first.Get("host") + " where the checker's clock gave " +
           first.Get("wall") + " (UTC): " + MiscountedTime(host, wall);
  return "";
}

// Judged only when current_time is a time of some zone (else its own rule
// fails, and no convert_time could give UTC from it).
std::string ConvertTimeGivesUtc(const Session& s) {
  if (s.calls.empty()) return "no call";
  const TraceLine& first = *s.calls.front();
  if (!IsZoneOffset(first.Number("host") - first.Number("wall"))) return "";
  // Measured against the checker's clock, not against current_time, so a conversion that does
  // nothing passes only where the platform's time is UTC already.
  const long long off = first.Number("utc") - first.Number("wall");
  if (std::llabs(off) > kClockSlack) {
    const std::string at = "convert_time(current_time) was ";
    // Equal texts mean that the time came back unconverted. The size of the error is then the
    // zone's own offset, which Hours can show and off's sign turns into "behind" or "ahead of".
    if (first.Get("utc") == first.Get("host"))
      return at + "current_time unchanged, " + Hours(off) + (off < 0 ? " behind" : " ahead of") +
             " the checker's UTC: it must give UTC from the platform's time";
    return at + std::to_string(off / kMicrosPerSecond) + " s away from the checker's UTC";
  }
  const long long offset = first.Number("utc") - first.Number("host");
  for (const TraceLine* line : s.calls) {
    // Compares offsets and not times, so the time that passes between calls cancels out. If the
    // first call gave 18,000 s, a later 18,000.4 s passes and 21,600 s fails.
    if (std::llabs(line->Number("utc") - line->Number("host") - offset) > kMicrosPerSecond)
      return "the offset of convert_time changed at call " + line->Get("n");
  }
  return "";
}

// ---- the chart and its fills ----

std::string SymbolsInPlace(const Session& s) {
  for (const TraceLine* line : s.calls) {
    // Without a fill there is no symbol to compare with, so such calls say nothing about the rule.
    if (line->Number("fills") == 0 || !line->Has("fsym")) continue;
    const std::string trade = TextOf(*line, "tsym");
    const std::string chart = TextOf(*line, "csym");
    const std::string fill = TextOf(*line, "fsym");
    // An empty or NULL trade_symbol means that the chart's own symbol is the one traded.
    const std::string chart_trade = trade.empty() ? chart : trade;
    if (fill == chart_trade) continue;
    // Say the fills carry NQM26. If trade_symbol reads NQ and chart_symbol reads NQM26, the values
    // have changed places, and this more telling message is given instead of the general one.
    if (!trade.empty() && fill == chart)
      return "the fills carry \"" + fill +
             "\", which is chart_symbol, while trade_symbol reads \"" + trade +
             "\": trade_symbol and chart_symbol are swapped";
    return "the fills carry \"" + fill + "\" where the chart's trade symbol (trade_symbol, or " +
           "chart_symbol when that is empty) reads \"" + chart_trade + "\"";
  }
  return s.calls.empty() ? "no call" : "";
}

// Per instance, the position at the last call that saw each fill count
// (settled: the platform may update the position a little after the fill
// list) must follow the fills: buys less sells, from where it stood.
std::string PositionWithSign(const Session& s) {
  std::map<std::string, std::map<long long, std::pair<double, double>>> settled;
  for (const TraceLine* line : s.calls) {
    if (line->Has("pos"))
      settled[line->Get("inst")][line->Number("fills")] = {Decimal(*line, "pos"),
                                                           Decimal(*line, "net")};
  }
  bool short_seen = false;
  for (const auto& [instance, readings] : settled) {
    // The map is ordered by fill count, so begin() is the reading with the fewest fills. Position
    // less net there gives what the account held before the counted fills: a position of 3 with a
    // net of 1 means a start at 2.
    const double start = readings.begin()->second.first - readings.begin()->second.second;
    for (const auto& [fills, reading] : readings) {
      const auto [position, net] = reading;
      // With a start at 0, one buy and two sells give a net of -1 and so an expected position of
      // -1. A reading of 1 has the right size but the wrong sign, which the test further down
      // recognises because the two add up to 0.
      const double expected = start + net;
      short_seen = short_seen || position < 0;
      if (std::fabs(position - expected) < 1e-9) continue;
      std::ostringstream why;
      why << "with " << fills << " fills on the chart the position read " << position
          << " where the fills (buys less sells) made it " << expected;
      if (expected < 0 && std::fabs(position + expected) < 1e-9)
        why << ": get_trade_position must give the size with its sign, below 0 when short";
      else
        why << ": get_trade_position must give the chart's position in its symbol and account";
      return why.str();
    }
  }
  if (settled.empty()) return "no call";
  // Asked last, since a wrong reading is a firmer verdict than a missing one. Without a short
  // position, a host that drops the sign could not be told from a correct one.
  if (!short_seen)
    return "the position was never short: make fills that take it long, flat and short (buy 1, "
           "sell 1, sell 1), so that its sign shows";
  return "";
}

// The trace key of fill index's print (f) or time (d).
std::string FillKey(char kind, long long index) {
  return std::string(1, kind).append(std::to_string(index));
}

std::string FillsStable(const Session& s) {
  std::map<std::string, std::string> seen;  // instance and index: the fill's print
  long long most = 0;
  for (const TraceLine* line : s.calls) {
    // At most the first 32 fills are compared, so changes further down a longer list are not
    // noticed here.
    const long long count = std::min(line->Number("fills"), 32LL);
    most = std::max(most, count);
    for (long long i = 0; i < count; ++i) {
      const std::string index = std::to_string(i);
      const std::string key = line->Get("inst") + "/" + index;
      const std::string& print = line->Get(FillKey('f', i));
      // The prints stay in seen even when a later call lists fewer fills. If the list shrinks from
      // 5 to 3 and grows back, fills #3 and #4 must match what they were before.
      if (seen.count(key) != 0 && seen[key] != print)
        return "fill #" + index + " changed at call " + line->Get("n") +
               ": new fills go at the end, and no fill moves";
      seen[key] = print;
      // Only a fill older than the one before it breaks the order; two fills with the same time
      // are fine.
      if (i > 0 && line->Number(FillKey('d', i)) < line->Number(FillKey('d', i - 1)))
        return "at call " + line->Get("n") + " fill #" + index + " is older than fill #" +
               std::to_string(i - 1) + ": the list goes oldest first";
    }
  }
  if (most < kFillsWanted)
    return "the chart showed " + std::to_string(most) + " fills: make " +
           std::to_string(kFillsWanted) + " or more during the session, so that their order shows";
  return "";
}

std::string FillTextsKept(const Session& s) {
  for (const TraceLine* line : s.calls) {
    // The key is there only when a text changed between the two readings, so its presence alone is
    // the fault.
    if (!line->Has("fill_text")) continue;
    return "at call " + line->Get("n") + " fill #" + line->Get("fill_text") + "'s " +
           line->Get("fill_member") + " read " + Quoted(*line, "fill_before") +
           " right after its get_fill and " + Quoted(*line, "fill_after") +
           " once the later fills had been fetched: the texts that get_fill points to must stay "
           "as they are until the call returns (a place of their own for each fill's texts, not "
           "one buffer per text)";
  }
  return s.calls.empty() ? "no call" : "";
}

std::string BeyondLeftAsPrepared(const Session& s) {
  for (const TraceLine* line : s.calls) {
    // A call without this flag fails too, as its value is then the empty text.
    if (line->Get("beyond") != "1") return "get_fill at the fill count wrote into the record";
  }
  return s.calls.empty() ? "no call" : "";
}

// ---- the POSTs ----

std::string StartReturnsAtOnce(const Session& s) {
  if (s.starts.empty()) return "no start";
  for (const TraceLine* line : s.starts) {
    // took is in milliseconds; a start that needs a full second or more is taken as one that
    // waited for the transfer.
    if (line->Number("took") >= 1000)
      return "starting /check/" + line->Get("seq") + " took " + line->Get("took") +
             " ms: the transfer ran inside the call";
  }
  return "";
}

std::string NoAnswerInStartingCall(const Session& s) {
  if (s.starts.empty()) return "no start";
  for (const TraceLine* line : s.starts) {
    if (!Empty(*line, "after"))
      return "right after /check/" + line->Get("seq") + " was started, the answer read \"" +
             line->Get("after") + "\"";
  }
  // The starting call goes on after the start itself, so the answer is looked at a second time
  // when that call ends. This catches one that slipped in between.
  for (const TraceLine* line : s.Lines("call_end")) {
    if (!Empty(*line, "answer")) return "an answer appeared before the starting call ended";
  }
  return "";
}

// Gives the last request received for the path, or null when none came. The pointer leads into the
// received vector, so it lasts only as long as that does.
const ReceivedRequest* Received(const Session& s, const std::string& path) {
  const ReceivedRequest* request = nullptr;
  for (const ReceivedRequest& r : s.received) {
    if (r.path == path) request = &r;
  }
  return request;
}

std::string RequestsCopied(const Session& s) {
  const std::map<std::string, std::string> expected = {{"authorization", "Bearer probe-secret"},
                                                       {"content-type", "application/json"},
                                                       {"x-probe-note", "check"}};
  int checked = 0;
  for (const TraceLine* line : s.starts) {
    // A POST that the host declined to start can have sent nothing, so it is passed over; if all
    // were declined, the count at the end turns that into a failure.
    if (line->Get("started") != "1") continue;
    const std::string path = "/check/" + line->Get("seq");
    const ReceivedRequest* request = Received(s, path);
    if (request == nullptr) return path + " never reached the checker (URL not copied?)";
    for (const auto& [name, value] : expected) {
      const auto found = request->headers.find(name);
      if (found == request->headers.end() || found->second != value)
        return path + " arrived without its header " + name + ": " + value +
               (found == request->headers.end() ? "" : " (it read \"" + found->second + "\")");
    }
    // The body must equal what the probe noted when it started the POST. A host that kept the
    // pointer would send whatever the buffer held later.
    if (request->method != "POST" || request->body != line->Get("body"))
      return path + " arrived with the body \"" + request->body + "\"";
    ++checked;
  }
  for (const ReceivedRequest& r : s.received) {
    // rfind with position 0 can match only at the start, so this is a prefix test. A path outside
    // /check/ means that a URL was damaged on its way.
    if (r.path.rfind("/check/", 0) != 0) return "a request arrived for " + r.path;
  }
  return checked == 0 ? "no request started" : "";
}

std::string EveryAnswerItsRequests(const Session& s) {
  if (s.answers.empty()) return "no answer to /check/1";
  for (const TraceLine* line : s.answers) {
    const std::string seq = line->Get("seq");
    const std::string text = s.TextFor(static_cast<int>(line->Number("seq")));
    const size_t mark = text.find("\"seq\":");
    const bool carries_seq = mark != std::string::npos;
    // The mark "seq": is 6 characters long, so one character is taken right after it: {"seq":2}
    // gives "2". Numbers of two digits would not compare correctly, so the probe's paths must stay
    // within one digit.
    const std::string other = carries_seq ? text.substr(mark + 6, 1) : "";
    if (carries_seq && other != seq)
      return "after /check/" + seq + " was started, the answer \"" + text + "\" of /check/" +
             other + " was delivered";
    // Only the first two answers have to carry their number. Others may lack it, such as the 204
    // without a body, and are judged by rules of their own.
    if ((seq == "1" || seq == "2") && !carries_seq)
      return "the answer to /check/" + seq + " read \"" + text + "\"";
  }
  return "";
}

std::string BodyWhateverStatus(const Session& s) {
  if (s.AnswerOf(4) == nullptr) return "/check/4 never answered";
  const std::string text = s.TextFor(4);
  // Compared byte for byte, so a host that adds a status line or trims the body fails as well.
  if (text != kCheck4Body)
    return std::string("the 401 answer's body ") + kCheck4Body + " arrived as \"" + text +
           "\": deliver the body whatever the status; the study reads the words in it";
  return "";
}

std::string EmptyBodyAsText(const Session& s) {
  if (s.AnswerOf(3) == nullptr) return "/check/3 never answered";
  // Any text at all satisfies this rule; its wording is left to the host.
  if (s.TextFor(3).empty())
    return "the 204 without a body gave no text within 16 s: the study would wait out its 15 s";
  return "";
}

std::string TransferEndsInTime(const Session& s) {
  const TraceLine* answer = s.AnswerOf(5);
  if (answer == nullptr) return "/check/5 was never started or never ended";
  if (s.TextFor(5).empty()) return "no text within 16 s";
  // Judged only when the answer line itself holds the text. If TextFor had to fall back on what
  // stood there right after the start, the waiting time says nothing. Exactly 15000 ms still
  // passes.
  if (!Empty(*answer, "text") && answer->Number("last_empty") > 15000)
    return "the answer was still empty " + answer->Get("last_empty") + " ms after the start";
  return "";
}

std::string ClearEmptiesAtOnce(const Session& s) {
  const auto cleared = s.Lines("cleared");
  if (cleared.empty()) return "no answer was cleared";
  for (const TraceLine* line : cleared) {
    if (line->Get("ok") != "1") return "the answer was still there";
  }
  return "";
}

// ---- the state line ----

// Only for a bridge that offers set_status_text: each text that the probe
// handed over reads whole in status_text after the operation returned, and
// the probe's buffer had been overwritten by then.
std::string StatusTextWhole(const Session& s) {
  // With no status line, or none from a bridge that offers the operation, the loop finds nothing
  // and the rule holds, as the operation is optional.
  for (const TraceLine* line : s.Lines("status")) {
    if (line->Get("offered") != "1") continue;
    if (line->IsNull("shown")) return "after set_status_text, status_text was NULL";
    const std::string& sent = line->Get("sent");
    const std::string& shown = line->Get("shown");
    if (shown == sent) continue;
    // Recognises a clean cut: what arrived is shorter and equals the beginning of what was sent.
    // Any other difference, such as a changed byte, gets both texts in full from the line after.
    if (shown.size() < sent.size() && sent.compare(0, shown.size(), shown) == 0)
      return "the text was cut to " + std::to_string(shown.size()) + " of its " +
             std::to_string(sent.size()) + " bytes: " + Shown(shown);
    return "set_status_text was handed " + Shown(sent) + ", status_text read " + Shown(shown);
  }
  return "";
}

std::string RanToItsEnd(const Session& s) {
  return s.Lines("done").empty() ? "the probe did not finish its session" : "";
}

// A plain function pointer, not a std::function, so that the table can be constexpr. A new rule
// needs a function of this shape and an entry in kRules; without the entry it never runs.
struct Rule {
  const char* name;
  std::string (*check)(const Session&);  // why the rule fails, or "" when it holds
};

// Every rule, in the order the guide gives them.
constexpr Rule kRules[] = {
    {"record: magic, version 2.x and a size that holds its members", RecordIdentity},
    {"defaults call: name, description, labels and texts copied", DefaultsCopied},
    {"defaults call: each input its own label", EachInputItsLabel},
    {"inputs: the trader's values back after a defaults call", TraderValuesBack},
    {"inputs: a blank text input reads as NULL or empty", BlankTextInput},
    {"inputs: at least 7 entries", SevenInputs},
    {"texts: UTF-8, handed over byte for byte", TextsInUtf8},
    {"calls: one at a time per instance", OneCallAtATime},
    {"calls: never from inside an operation", NeverFromAnOperation},
    {"calls: the record unchanged during a call", RecordUnchangedInCall},
    {"calls: on every chart update, no gap over 2 s", CallsFrequent},
    {"persistent values: 0 until written, kept per instance, never NULL, two separate stores",
     StoresKept},
    {"persistent values: each key a value of its own, aligned for its type", StoresApart},
    {"time: current_time moves on with the wall clock", TimeMovesOn},
    {"time: current_time in microseconds from 1899-12-30, in a time zone", TimeEpochAndUnit},
    {"time: convert_time gives UTC", ConvertTimeGivesUtc},
    {"chart: the fills carry the trade symbol, each symbol in its member", SymbolsInPlace},
    {"chart: the position's size with its sign", PositionWithSign},
    {"fills: an index names the same fill on every call, oldest first", FillsStable},
    {"fills: the texts of each fill kept until the call returns", FillTextsKept},
    {"fills: get_fill beyond the list leaves the record as prepared", BeyondLeftAsPrepared},
    {"POST: start_http_post returns at once", StartReturnsAtOnce},
    {"POST: no answer during the call that started it", NoAnswerInStartingCall},
    {"POST: URL, headers and body copied before start returns", RequestsCopied},
    {"POST: one transfer at a time, each answer its own request's", EveryAnswerItsRequests},
    {"POST: the body whatever the status", BodyWhateverStatus},
    {"POST: an empty body as a short text", EmptyBodyAsText},
    {"POST: a transfer without an answer ends within 15 s, as a text", TransferEndsInTime},
    {"POST: clear_http_response empties the answer at once", ClearEmptiesAtOnce},
    {"state line: set_status_text keeps the text whole", StatusTextWhole},
    {"session: ran to its end", RanToItsEnd},
};

}  // namespace

// Looks the key up without inserting it, which operator[] would do and a const line does not
// allow. The shared empty string lets the function return a reference for a missing key too; a
// reference to a found value lasts as long as the line.
const std::string& TraceLine::Get(const std::string& key) const {
  static const std::string none;
  const auto found = fields.find(key);
  return found != fields.end() ? found->second : none;
}

// A missing key or a text without leading digits reads as 0, and reading stops at the first
// character that is no digit. Where 0 is also a real value, callers have to check that the key is
// there.
long long TraceLine::Number(const std::string& key) const {
  return std::strtoll(Get(key).c_str(), nullptr, 10);
}

// A missing key is not NULL: Get gives the empty text for it, not the ~ mark.
bool TraceLine::IsNull(const std::string& key) const { return Get(key) == "~"; }

// Each line is a kind followed by key=value words, as in "call n=3 note=a%20b". Words are split at
// blanks before Decode runs, so a blank inside a value must be written as %20 in the trace.
std::vector<TraceLine> ParseTrace(const std::string& text) {
  std::vector<TraceLine> trace;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    TraceLine parsed;
    std::string word;
    // Skips blank lines, which have no first word to serve as the kind.
    if (!(words >> parsed.kind)) continue;
    while (words >> word) {
      // The first equals sign ends the key, so a value may contain further ones. A word without
      // any is ignored, and a key given twice keeps its last value.
      const size_t equals = word.find('=');
      if (equals != std::string::npos) {
        parsed.fields[word.substr(0, equals)] = Decode(word.substr(equals + 1));
      }
    }
    trace.push_back(parsed);
  }
  return trace;
}

// Gives one verdict for every rule in the order of the table, and a failed rule does not stop
// those after it. The Session refers to both arguments but lives only within this function.
std::vector<Verdict> JudgeSession(const std::vector<TraceLine>& trace,
                                  const std::vector<ReceivedRequest>& received) {
  const Session session(trace, received);
  std::vector<Verdict> verdicts;
  for (const Rule& rule : kRules) {
    std::string why = rule.check(session);
    // Braces evaluate their parts from left to right, so why.empty() is read before the text is
    // moved away. In a call with parentheses that order would not be guaranteed, and a failed rule
    // could be reported as passed.
    verdicts.push_back(Verdict{rule.name, why.empty(), std::move(why)});
  }
  return verdicts;
}

}  // namespace vantle::bridge_check
