#include "localfiles/log_append.h"

#include <algorithm>
#include <memory>

#include "localfiles/diagnostic_log.h"
#include "payload/integer_text.h"
#include "payload/timestamp_text.h"

namespace vantle {

namespace {

// How often a batch is tried at most in one append: once, again at the path
// after the file was moved aside under it, and again when it went into a
// file that lost its last name meanwhile.
constexpr int kAppendAttempts = 3;

enum class Outcome {
  kWritten,    // all of it went in
  kCut,        // the file took only the first written bytes
  kBusy,       // another writer held the turn: nothing was written
  kFull,       // past twice the limit and not moved aside: nothing was written
  kNotOpened,  // the file cannot be opened: nothing was written
};

struct BatchResult {
  Outcome outcome = Outcome::kBusy;
  std::size_t written = 0;        // bytes of the batch that went in
  bool rotation_refused = false;  // the file was at its limit and could not be moved aside
};

// Whether bytes more would take a file of size bytes past limit; an empty
// file takes any append whole.
bool WouldPassLimit(uint64_t size, std::size_t bytes, uint64_t limit) {
  return size > 0 && bytes > limit - std::min(size, limit);
}

// How a writer waits for the turn: how often it tries, the pause before
// each try after the first, and whether it appends without the turn when
// that stays busy (where the system appends a write whole).
struct TurnWait {
  int attempts = 1;
  int64_t pause_microseconds = 0;
  bool unlocked_at_last = false;
};

// A line of a call: about 2 ms. A later call: one try. The close: about
// half a second, then unlocked where that is safe.
constexpr TurnWait kLineTurnWait{kTurnAttempts, kTurnWaitMicroseconds / (kTurnAttempts - 1)};
constexpr TurnWait kLaterCallTurnWait{1, 0};
constexpr TurnWait kCloseTurnWait{kCloseTurnAttempts,
                                  kCloseTurnWaitMicroseconds / (kCloseTurnAttempts - 1), true};

AppendFile::Turn TryTurn(const Platform& os, AppendFile& file, const TurnWait& wait) {
  for (int attempt = 1;; ++attempt) {
    const AppendFile::Turn turn = file.TryTakeTurn();
    if (turn != AppendFile::Turn::kBusy || attempt >= wait.attempts) return turn;
    os.Pause(wait.pause_microseconds);
  }
}

// The file's write turn, released when the holder goes, before the file
// is closed (Windows releases a lock left at the close only in its time).
class HeldTurn {
 public:
  HeldTurn(const Platform& os, AppendFile& file, const TurnWait& wait)
      : file_(file), turn_(TryTurn(os, file, wait)) {}
  ~HeldTurn() {
    if (taken()) file_.ReleaseTurn();
  }
  HeldTurn(const HeldTurn&) = delete;
  HeldTurn& operator=(const HeldTurn&) = delete;
  bool taken() const { return turn_ == AppendFile::Turn::kTaken; }
  bool busy() const { return turn_ == AppendFile::Turn::kBusy; }

 private:
  AppendFile& file_;
  AppendFile::Turn turn_;
};

// Writes batch to the file that stands at files.path, with the turn (as
// wait says) when the file can take one.
BatchResult AppendBatch(const Platform& os, const LogFiles& files, std::string_view batch,
                        const TurnWait& wait) {
  BatchResult result;
  for (int attempt = 1; attempt <= kAppendAttempts; ++attempt) {
    const std::unique_ptr<AppendFile> file = os.OpenForAppend(files.path);
    if (!file) return {Outcome::kNotOpened, 0, result.rotation_refused};
    const HeldTurn turn(os, *file, wait);
    if (turn.busy() && !(wait.unlocked_at_last && os.AppendsWritesWhole())) {
      return {Outcome::kBusy, 0, result.rotation_refused};
    }
    const uint64_t size = file->Size();
    if (WouldPassLimit(size, batch.size(), files.size_limit)) {
      // Only the holder of the turn renames: two writers never both move a
      // file aside, which would put a new file over the older one.
      const AppendFile::Rename rename = turn.taken()
                                            ? file->RenameIfStillAt(files.path, files.older_path)
                                            : AppendFile::Rename::kRefused;
      if (rename != AppendFile::Rename::kRefused) continue;  // a new file stands at the path
      result.rotation_refused = true;
      if (size + batch.size() > 2 * files.size_limit) return {Outcome::kFull, 0, true};
    }
    // A line feed first where the file ends in a cut line.
    std::string with_line_feed;
    std::string_view bytes = batch;
    if (turn.taken() && !file->EndsWithLineFeed()) {
      with_line_feed.reserve(batch.size() + 1);
      with_line_feed += '\n';
      with_line_feed += batch;
      bytes = with_line_feed;
    }
    const std::size_t written = file->Append(bytes);
    if (file->LostItsName() && attempt < kAppendAttempts) continue;  // written again at the path
    result.written = written - std::min(written, bytes.size() - batch.size());
    result.outcome = written == bytes.size() ? Outcome::kWritten : Outcome::kCut;
    return result;
  }
  return result;  // moved aside under this writer again and again: kept for later
}

std::size_t LineCount(std::string_view lines) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
}

// Keeps the whole lines of lines within kKeptLogBytes and counts the rest
// as dropped.
void Keep(LogMemory& memory, std::string_view lines) {
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    const std::string_view line = lines.substr(0, end == std::string_view::npos ? end : end + 1);
    if (memory.kept.size() + line.size() <= kKeptLogBytes) {
      memory.kept += line;
    } else {
      ++memory.dropped;
    }
    lines.remove_prefix(line.size());
  }
}

// After the file took only the first written bytes of count_line, kept
// and line: the whole lines that did not go in are kept, and a line cut
// there is counted as dropped (its start is in the file).
void KeepWhatWasNotWritten(LogMemory& memory, std::string_view batch, std::size_t count_length,
                           std::size_t written) {
  if (written >= count_length) memory.dropped = 0;  // the count went in
  std::size_t from = std::max(written, count_length);
  if (from > count_length && batch[from - 1] != '\n') {
    const std::size_t end = batch.find('\n', from);
    from = end == std::string_view::npos ? batch.size() : end + 1;
    ++memory.dropped;
  }
  memory.kept.clear();
  Keep(memory, batch.substr(from));
}

void Append(const Platform& os, const LogFiles& files, LogMemory& memory, std::string_view line,
            const TurnWait& wait) {
  std::string batch_text;
  std::size_t count_length = 0;
  std::string_view batch = line;
  if (!memory.kept.empty() || memory.dropped != 0) {
    if (memory.dropped != 0) {
      batch_text = LogTimeText(os.UtcSecondsNow()) + "  " + DroppedLinesText(memory.dropped);
      batch_text += '\n';
      count_length = batch_text.size();
    }
    batch_text += memory.kept;
    batch_text += line;
    batch = batch_text;
  }
  if (batch.empty()) return;

  const BatchResult result = AppendBatch(os, files, batch, wait);
  if (result.rotation_refused) {
    memory.rotation_refused = true;
  } else if (result.outcome != Outcome::kNotOpened && result.outcome != Outcome::kBusy &&
             memory.rotation_refused) {
    // Moved aside, or below its limit again: a later refusal is told again.
    memory.rotation_refused = false;
    memory.rotation_refusal().End();
  }
  switch (result.outcome) {
    case Outcome::kWritten:
      memory.kept.clear();
      memory.dropped = 0;
      break;
    case Outcome::kCut: KeepWhatWasNotWritten(memory, batch, count_length, result.written); break;
    case Outcome::kBusy: Keep(memory, line); break;
    case Outcome::kFull:
      memory.dropped += LineCount(memory.kept) + LineCount(line);
      memory.kept.clear();
      break;
    case Outcome::kNotOpened:
      // The line is dropped, as any line that finds no file; the kept ones
      // are counted, so that later calls do not try the file again and again.
      memory.dropped += LineCount(memory.kept);
      memory.kept.clear();
      break;
  }
  memory.waiting = !memory.kept.empty();
}

}  // namespace

std::string DroppedLinesText(uint64_t dropped) {
  return "Vantle: " + IntegerText(static_cast<int64_t>(dropped)) +
         (dropped == 1 ? " line was" : " lines were") +
         " lost from this log file before this one (the file was busy, full, or at twice its "
         "size limit and could not be moved aside).";
}

void AppendToLog(const Platform& os, const LogFiles& files, LogMemory& memory,
                 std::string_view line) {
  const std::lock_guard<std::mutex> hold(memory.guard);
  Append(os, files, memory, line, kLineTurnWait);
}

void WriteKeptLines(const Platform& os, const LogFiles& files, LogMemory& memory) {
  if (!memory.waiting.load(std::memory_order_relaxed)) return;
  const std::lock_guard<std::mutex> hold(memory.guard);
  if (memory.kept.empty()) return;
  Append(os, files, memory, {}, kLaterCallTurnWait);
}

void WriteKeptLinesAtClose(const Platform& os, const LogFiles& files, LogMemory& memory) {
  const std::unique_lock<std::mutex> hold(memory.guard, std::try_to_lock);
  if (!hold.owns_lock()) return;
  Append(os, files, memory, {}, kCloseTurnWait);
}

}  // namespace vantle
