// The resume record: one small file per account/symbol binding and account
// filter, in the user's folder beside the diagnostic log, that says where
// forwarding stands: the first listed fill which Vantle has not yet
// confirmed, or, once every listed fill is settled, the last of them. A
// study that starts again after the platform was closed (or crashed) goes
// on from there instead of after every fill that the platform lists at its
// start, so that fills made while the platform was closed are forwarded too.
//
// Place: LOCALAPPDATA\Vantle\resume\sierrachart-<hash>.json, the hash the
// 64-bit ResumeRecordHash of the binding text and the account filter text
// in 16 lower-case hexadecimal digits. Content, one line:
//   {"binding":"<binding text>","index":<index>,"fill_id":"<fill_id>",
//    "fill":{"identifier":"<identifier>","account":"<account>",
//    "order":<order number>,"time":<host date-time in microseconds>,
//    "side":<side>,"quantity":"<quantity>","price":"<price>","alike":<alike>}}\n
// (without the line breaks) for the first fill not yet settled, and the
// same with ,"settled":true before ,"fill" for the last settled fill when
// nothing waits. The fill is named by what it is (payload/fill_description.h),
// the index being only where it stood. Earlier builds wrote the same
// without the "fill" member; such a record names its fill by index and
// fill_id only, and is still read. Texts are escaped as in the request
// bodies, numbers in decimal without leading zeros (the index and alike
// 0 to 2147483647), quantity and price as ExactNumber texts.
// Blank bytes (space, tab, CR, LF) around the line are ignored, so a
// record whose line ends were changed, or whose final line feed is
// missing, is still read. Any other file, or one longer than
// kResumeRecordReadLimit, is not a record, and the study writes none
// longer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "localfiles/platform.h"
#include "payload/fill_description.h"

namespace vantle {

struct ResumeRecord {
  std::string binding;  // the binding text, "<trade account>|<chart trade symbol>"
  int32_t index = 0;    // the fill's index in the host's list
  std::string fill_id;  // the fill_id that the study sends for it
  // False: the fill is the first one not yet settled. True: it is settled,
  // and so is every fill listed before it; forwarding goes on after it.
  bool settled = false;
  // What the fill is, and which of the alike fills listed then; a record
  // of an earlier build has none.
  std::optional<FillDescription> fill;
  int32_t alike = 0;
};

// At most this many bytes of a record are read; a longer file is no record.
inline constexpr std::size_t kResumeRecordReadLimit = 4096;

// FNV-1a (64 bits) of the binding text, a NUL byte and the account filter
// text. Host texts hold no NUL, so no two pairs of texts give the same
// bytes.
uint64_t ResumeRecordHash(std::string_view binding, std::string_view account_filter) noexcept;

// "sierrachart-<16 hex digits>.json", the record of the binding and filter.
std::string ResumeFileName(std::string_view binding, std::string_view account_filter);

// LOCALAPPDATA followed by the resume folder and the file name.
NativeString ResumeFilePath(const NativeString& local_app_data, std::string_view file_name);

// The record's bytes, as written to the file.
std::string FormatResumeRecord(const ResumeRecord& record);

// The record whose bytes are these, blank bytes around them aside;
// nothing for any other bytes.
std::optional<ResumeRecord> ParseResumeRecord(std::string_view bytes);

enum class ResumeFileState {
  absent,    // no file, or one that cannot be opened as a regular file
  unusable,  // empty, longer than kResumeRecordReadLimit, or not a record
  present,   // a record
};

struct ResumeFileContent {
  ResumeFileState state = ResumeFileState::absent;
  ResumeRecord record;  // when present
};

// Reads at most kResumeRecordReadLimit + 1 bytes of the file at path.
ResumeFileContent ReadResumeFile(const Platform& os, const NativeString& path);

// Replaces the file at path by these bytes (its folders created first).
// False when that failed; then the file is as it was.
bool WriteResumeFile(const Platform& os, const NativeString& path, std::string_view bytes);

}  // namespace vantle
