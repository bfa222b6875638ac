// The resume record: one small file per account/symbol binding, in the
// user's folder beside the diagnostic log, that names the first listed fill
// which Vantle has not yet confirmed. A study that starts again after the
// platform was closed (or crashed) goes on from that fill instead of after
// every fill that the platform lists at its start.
//
// Place: LOCALAPPDATA\Vantle\resume\sierrachart-<binding hash>.json, the
// hash the binding's djb2 hash in decimal. Content, exactly one line:
//   {"binding":"<binding text>","index":<index>,"fill_id":"<fill_id>"}\n
// with both texts escaped as in the request bodies and the index (0 to
// 2147483647) in decimal without leading zeros. Every listed fill settled:
// no file. A file that is not exactly such a line is not a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "localfiles/platform.h"

namespace vantle {

struct ResumeRecord {
  std::string binding;  // the binding text, "<trade account>|<chart trade symbol>"
  int32_t index = 0;    // the fill's index in the host's list
  std::string fill_id;  // the fill_id that the study sends for it
};

// At most this many bytes of a record are read; a longer file is no record.
inline constexpr std::size_t kResumeRecordReadLimit = 4096;

// "sierrachart-<hash>.json".
std::string ResumeFileName(uint32_t binding_hash);

// LOCALAPPDATA followed by the record's place below it.
NativeString ResumeFilePath(const NativeString& local_app_data, uint32_t binding_hash);

// The record's bytes, as written to the file.
std::string FormatResumeRecord(const ResumeRecord& record);

// The record whose bytes are exactly these; nothing for any other bytes.
std::optional<ResumeRecord> ParseResumeRecord(std::string_view bytes);

enum class ResumeFileState {
  absent,    // no file, an empty one, or one that cannot be opened as a regular file
  unusable,  // longer than kResumeRecordReadLimit, or not a record
  present,   // a record
};

struct ResumeFileContent {
  ResumeFileState state = ResumeFileState::absent;
  ResumeRecord record;  // when present
};

// Reads at most kResumeRecordReadLimit + 1 bytes of the file at path.
ResumeFileContent ReadResumeFile(const Platform& os, const NativeString& path);

// Replaces the file at path by the record (its folders created first), or
// removes it. Failures are dropped: the next change writes again.
void WriteResumeFile(const Platform& os, const NativeString& path, const ResumeRecord& record);
void RemoveResumeFile(const Platform& os, const NativeString& path);

}  // namespace vantle
