#include "localfiles/resume_file.h"

#include <limits>
#include <optional>
#include <utility>

#include "localfiles/paths.h"
#include "payload/fnv1a.h"
#include "payload/hex.h"
#include "payload/integer_text.h"
#include "payload/json_string.h"

namespace vantle {

namespace {

constexpr std::string_view kBindingStart = "{\"binding\":\"";
constexpr std::string_view kIndexStart = "\",\"index\":";
constexpr std::string_view kFillIdStart = ",\"fill_id\":\"";
constexpr std::string_view kEnd = "\"}\n";
constexpr std::string_view kSettledEnd = "\",\"settled\":true}\n";

// Reads the bytes of the record text at the front of text.
class RecordScanner {
 public:
  explicit RecordScanner(std::string_view text) : text_(text) {}

  bool Literal(std::string_view literal) {
    if (!text_.starts_with(literal)) return false;
    text_.remove_prefix(literal.size());
    return true;
  }

  // The contents of a JSON string up to its closing quote, which is left in
  // place; the escapes that AppendJsonEscaped writes are resolved.
  bool StringContents(std::string* value) {
    std::optional<DecodedJsonString> decoded = DecodeJsonString(text_, JsonEscapes::kStrict);
    if (!decoded) return false;
    *value = std::move(decoded->value);
    text_.remove_prefix(decoded->closing_quote);
    return true;
  }

  // Decimal digits of a value from 0 to 2^31 - 1.
  bool Index(int32_t* index) {
    int64_t value = 0;
    std::size_t digits = 0;
    while (digits < text_.size() && text_[digits] >= '0' && text_[digits] <= '9') {
      value = value * 10 + (text_[digits] - '0');
      if (value > std::numeric_limits<int32_t>::max()) return false;
      ++digits;
    }
    if (digits == 0) return false;
    text_.remove_prefix(digits);
    *index = static_cast<int32_t>(value);
    return true;
  }

  bool AtEnd() const { return text_.empty(); }

 private:
  std::string_view text_;
};

}  // namespace

uint64_t ResumeRecordHash(std::string_view binding, std::string_view account_filter) noexcept {
  const uint64_t hash = Fnv1aExtend(Fnv1aHash(binding), std::string_view("\0", 1));
  return Fnv1aExtend(hash, account_filter);
}

std::string ResumeFileName(std::string_view binding, std::string_view account_filter) {
  std::string name = "sierrachart-";
  AppendHex(name, ResumeRecordHash(binding, account_filter), 16);
  return name + ".json";
}

NativeString ResumeFilePath(const NativeString& local_app_data, std::string_view file_name) {
  return PathBelow(local_app_data, {"Vantle", "resume", file_name});
}

std::string FormatResumeRecord(const ResumeRecord& record) {
  std::string text(kBindingStart);
  AppendJsonEscaped(text, record.binding);
  text += kIndexStart;
  text += IntegerText(record.index);
  text += kFillIdStart;
  AppendJsonEscaped(text, record.fill_id);
  text += record.settled ? kSettledEnd : kEnd;
  return text;
}

std::optional<ResumeRecord> ParseResumeRecord(std::string_view bytes) {
  if (bytes.size() > kResumeRecordReadLimit) return std::nullopt;
  RecordScanner scan(bytes);
  ResumeRecord record;
  if (!scan.Literal(kBindingStart) || !scan.StringContents(&record.binding) ||
      !scan.Literal(kIndexStart) || !scan.Index(&record.index) || !scan.Literal(kFillIdStart) ||
      !scan.StringContents(&record.fill_id)) {
    return std::nullopt;
  }
  record.settled = scan.Literal(kSettledEnd);
  if ((!record.settled && !scan.Literal(kEnd)) || !scan.AtEnd()) return std::nullopt;
  // Only the bytes that the writer itself gives for these values are its
  // record: no other escape forms, no leading zeros.
  if (FormatResumeRecord(record) != bytes) return std::nullopt;
  return record;
}

ResumeFileContent ReadResumeFile(const Platform& os, const NativeString& path) {
  ResumeFileContent content;
  const std::optional<std::string> bytes = os.ReadWholeFile(path, kResumeRecordReadLimit + 1);
  if (!bytes || bytes->empty()) return content;
  std::optional<ResumeRecord> record = ParseResumeRecord(*bytes);
  if (!record) {
    content.state = ResumeFileState::unusable;
    return content;
  }
  content.state = ResumeFileState::present;
  content.record = std::move(*record);
  return content;
}

bool WriteResumeFile(const Platform& os, const NativeString& path, std::string_view bytes) {
  os.CreateFolders(FolderOf(path));
  return os.ReplaceWholeFile(path, bytes);
}


}  // namespace vantle
