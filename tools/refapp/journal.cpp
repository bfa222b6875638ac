/*
 * Keeps fills and position snapshots both in memory and in an append-only file of JSON lines. Open
 * reads the file back through ParseEntry and Remember, which rebuild the lists, the known fill ids
 * and the highest seq. AddFill and AddPosition take the mutex, number the entry, write its line
 * and pass it to the same Remember once the write has succeeded. The JSON lists and the counts are
 * then answered from memory under that mutex.
 */
#include "journal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>
#include <utility>

#include "posix_io.h"

namespace vantle::refapp {
namespace {

const char* KindName(EntryKind kind) { return kind == EntryKind::fill ? "fill" : "position"; }

// Appends until read returns 0, the end of the file. A read interrupted by a signal is tried
// again; on another error errno is left for the message in Load.
bool ReadAll(int fd, std::string* contents) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    contents->append(buffer, static_cast<std::size_t>(got));
  }
}

// A journal line back into an entry; false for anything else.
bool ParseEntry(const std::string& line, JournalEntry* entry) {
  // With false as the last argument a syntax error gives a discarded value instead of an
  // exception; it is not an object, so the next check refuses it.
  const Json value = Json::parse(line, nullptr, false);
  if (!value.is_object()) return false;
  const auto seq = value.find("seq");
  const auto kind = value.find("kind");
  const auto received_at = value.find("received_at");
  const auto sender = value.find("sender");
  const auto body = value.find("body");
  const auto raw = value.find("raw");
  // These four members are required, while received_at and sender fall back to empty text. A seq
  // of -1 or 1.5 is not an unsigned number and refuses the line.
  if (seq == value.end() || !seq->is_number_unsigned() || kind == value.end() ||
      !kind->is_string() || body == value.end() || !body->is_object() || raw == value.end() ||
      !raw->is_string()) {
    return false;
  }
  if (*kind == "fill") {
    entry->kind = EntryKind::fill;
    // Remember takes fill_id as a string without checking, so a fill without one has to be refused
    // here.
    const auto fill_id = body->find("fill_id");
    if (fill_id == body->end() || !fill_id->is_string()) return false;
  } else if (*kind == "position") {
    entry->kind = EntryKind::position;
  } else {
    return false;
  }
  entry->seq = seq->get<std::uint64_t>();
  entry->received_at =
      received_at != value.end() && received_at->is_string() ? received_at->get<std::string>() : "";
  entry->sender = sender != value.end() && sender->is_string() ? sender->get<std::string>() : "";
  entry->body = *body;
  entry->raw = raw->get<std::string>();
  return true;
}

}  // namespace

std::string JsonText(const Json& value) {
  // The indent of -1 keeps the text on one line, as line breaks inside strings are escaped; the
  // journal's one entry a line depends on it.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json EntryAsJson(const JournalEntry& entry) {
  Json value = Json::object();
  value["seq"] = entry.seq;
  value["kind"] = KindName(entry.kind);
  value["received_at"] = entry.received_at;
  value["sender"] = entry.sender;
  value["body"] = entry.body;
  value["raw"] = entry.raw;
  return value;
}

std::unique_ptr<Journal> Journal::Open(const std::filesystem::path& path, std::string* error) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  // Load reads through this same descriptor, hence O_RDWR; O_APPEND puts writes at the end of the
  // file wherever that reading left the position.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot open the journal " + path.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  // From here the journal owns fd, so a failed Load closes it through the destructor.
  std::unique_ptr<Journal> journal(new Journal(path, fd));
  if (!journal->Load(error)) return nullptr;
  return journal;
}

Journal::Journal(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

Journal::~Journal() { ::close(fd_); }

bool Journal::Load(std::string* error) {
  std::string contents;
  if (::lseek(fd_, 0, SEEK_SET) < 0 || !ReadAll(fd_, &contents)) {
    *error = "cannot read the journal " + path_.string() + ": " + std::strerror(errno);
    return false;
  }
  std::istringstream lines(contents);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    JournalEntry entry;
    if (!ParseEntry(line, &entry)) {
      ++loaded_.skipped_lines;
      continue;
    }
    ++(entry.kind == EntryKind::fill ? loaded_.fills : loaded_.positions);
    Remember(std::move(entry));
  }
  // A line cut short by a crash stays on its own: the next entry starts on
  // a new line.
  torn_line_ = !contents.empty() && contents.back() != '\n';
  return true;
}

void Journal::Remember(JournalEntry entry) {
  // Takes the highest seq, not the latest: lines numbered 1, 5, 3 leave 5, and the next entry gets
  // 6.
  if (entry.seq > last_seq_) last_seq_ = entry.seq;
  if (entry.kind == EntryKind::fill) {
    // The id is copied out before the entry is moved into the list.
    fill_ids_.insert(entry.body["fill_id"].get<std::string>());
    fills_.push_back(std::move(entry));
  } else {
    positions_.push_back(std::move(entry));
  }
}

// Callers hold mutex_, which guards torn_line_ and the order of lines.
bool Journal::AppendLine(const std::string& line) {
  // One write of a whole line, so that a reader never sees a line mixed
  // with another. After a failed write the next line starts fresh.
  const std::string text = (torn_line_ ? "\n" : "") + line + "\n";
  if (!WriteAll(fd_, text)) {
    // Part of the line may be in the file. The next text then starts with a line break, which
    // closes the fragment off as a line of its own.
    torn_line_ = true;
    return false;
  }
  torn_line_ = false;
  return true;
}

FillOutcome Journal::AddFill(JournalEntry entry) {
  const std::string fill_id = entry.body["fill_id"].get<std::string>();
  const std::lock_guard lock(mutex_);
  // The lookup and the later insert in Remember happen under one lock, so two threads bringing the
  // same fill_id cannot both journal it.
  if (fill_ids_.contains(fill_id)) return FillOutcome::reconciled;
  entry.kind = EntryKind::fill;
  // last_seq_ moves on in Remember, after the write, so a failed write uses up no number.
  entry.seq = last_seq_ + 1;
  if (!AppendLine(JsonText(EntryAsJson(entry)))) return FillOutcome::not_written;
  Remember(std::move(entry));
  return FillOutcome::accepted;
}

// Unlike fills, snapshots are not compared with earlier ones: two equal ones give two entries.
bool Journal::AddPosition(JournalEntry entry) {
  const std::lock_guard lock(mutex_);
  entry.kind = EntryKind::position;
  entry.seq = last_seq_ + 1;
  if (!AppendLine(JsonText(EntryAsJson(entry)))) return false;
  Remember(std::move(entry));
  return true;
}

std::size_t Journal::fill_count() const {
  const std::lock_guard lock(mutex_);
  return fills_.size();
}

std::size_t Journal::position_count() const {
  const std::lock_guard lock(mutex_);
  return positions_.size();
}

Json Journal::FillsAsJson() const {
  const std::lock_guard lock(mutex_);
  Json list = Json::array();
  for (const JournalEntry& entry : fills_) list.push_back(EntryAsJson(entry));
  Json answer = Json::object();
  answer["count"] = fills_.size();
  answer["fills"] = std::move(list);
  return answer;
}

Json Journal::PositionsAsJson() const {
  const std::lock_guard lock(mutex_);
  Json list = Json::array();
  for (const JournalEntry& entry : positions_) list.push_back(EntryAsJson(entry));
  Json answer = Json::object();
  answer["count"] = positions_.size();
  answer["positions"] = std::move(list);
  return answer;
}

}  // namespace vantle::refapp
