// The app's journal: every accepted fill and position snapshot, one JSON
// object a line, appended to a file that is read back on the next start.
//
// A line: {"seq":1,"kind":"fill","received_at":"2026-03-15T14:30:05.123Z",
//          "sender":"sierra/1.5.0","body":{...},"raw":"<body as received>"}
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "validation.h"

namespace vantle::refapp {

enum class EntryKind { fill, position };

struct JournalEntry {
  std::uint64_t seq = 0;  // given by the journal, from 1, never reused
  EntryKind kind = EntryKind::fill;
  std::string received_at;  // UTC, "YYYY-MM-DDTHH:MM:SS.mmmZ"
  std::string sender;       // the X-Vantle-Sidecar header, empty when absent
  Json body;                // the parsed body
  std::string raw;          // the body exactly as received
};

enum class FillOutcome {
  accepted,     // new fill_id, journaled
  reconciled,   // fill_id already journaled; nothing written
  not_written,  // the journal file could not be written; nothing recorded
};

struct JournalLoad {
  std::size_t fills = 0;
  std::size_t positions = 0;
  std::size_t skipped_lines = 0;  // lines that are not journal entries
};

class Journal {
 public:
  // Opens the file for appending (creating it and its folders) and reads
  // back the entries already in it. Null with *error set on failure.
  static std::unique_ptr<Journal> Open(const std::filesystem::path& path, std::string* error);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Journals a valid fill unless its fill_id is already known.
  FillOutcome AddFill(JournalEntry entry);
  // Journals a valid position snapshot; false when it could not be written.
  bool AddPosition(JournalEntry entry);

  // {"count":N,"fills":[entry...]} and {"count":N,"positions":[entry...]}.
  Json FillsAsJson() const;
  Json PositionsAsJson() const;

  std::size_t fill_count() const;
  std::size_t position_count() const;
  const JournalLoad& loaded() const { return loaded_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  Journal(std::filesystem::path path, int fd);
  bool Load(std::string* error);
  bool AppendLine(const std::string& line);
  void Remember(JournalEntry entry);

  const std::filesystem::path path_;
  const int fd_;
  mutable std::mutex mutex_;
  std::vector<JournalEntry> fills_;
  std::vector<JournalEntry> positions_;
  std::unordered_set<std::string> fill_ids_;
  std::uint64_t last_seq_ = 0;
  bool torn_line_ = false;  // the file does not end with a line break
  JournalLoad loaded_;
};

// The entry as written to the journal and served by GET.
Json EntryAsJson(const JournalEntry& entry);

// Compact JSON text that never fails on bad UTF-8 (replaced by U+FFFD).
std::string JsonText(const Json& value);

}  // namespace vantle::refapp
