#include "localfiles/resume_file.h"

#include <charconv>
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
constexpr std::string_view kSettled = "\",\"settled\":true";
constexpr std::string_view kFillIdEnd = "\"";
constexpr std::string_view kFillStart = ",\"fill\":{\"identifier\":\"";
constexpr std::string_view kAccountStart = "\",\"account\":\"";
constexpr std::string_view kOrderStart = "\",\"order\":";
constexpr std::string_view kTimeStart = ",\"time\":";
constexpr std::string_view kSideStart = ",\"side\":";
constexpr std::string_view kQuantityStart = ",\"quantity\":\"";
constexpr std::string_view kPriceStart = "\",\"price\":\"";
constexpr std::string_view kAlikeStart = "\",\"alike\":";
constexpr std::string_view kClose = "}";

// What may stand around the record's line.
constexpr std::string_view kBlanks = " \t\r\n";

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
    if (!Integer(0, std::numeric_limits<int32_t>::max(), &value)) return false;
    *index = static_cast<int32_t>(value);
    return true;
  }

  // A signed 32-bit value, in decimal with an optional '-'.
  bool Int32(int32_t* result) {
    int64_t value = 0;
    if (!Integer(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                 &value)) {
      return false;
    }
    *result = static_cast<int32_t>(value);
    return true;
  }

  // A signed 64-bit value, in decimal with an optional '-'.
  bool Int64(int64_t* result) {
    return Integer(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                   result);
  }

  bool AtEnd() const { return text_.empty(); }

 private:
  // Decimal digits, '-' first for a negative value, within [low, high].
  bool Integer(int64_t low, int64_t high, int64_t* result) {
    const std::from_chars_result read =
        std::from_chars(text_.data(), text_.data() + text_.size(), *result);
    if (read.ec != std::errc() || *result < low || *result > high) return false;
    text_.remove_prefix(static_cast<std::size_t>(read.ptr - text_.data()));
    return true;
  }

  std::string_view text_;
};

// The fill member of a record, after its start.
bool ReadFill(RecordScanner& scan, ResumeRecord* record) {
  FillDescription fill;
  if (!scan.StringContents(&fill.identifier) || !scan.Literal(kAccountStart) ||
      !scan.StringContents(&fill.account) || !scan.Literal(kOrderStart) ||
      !scan.Int32(&fill.order_number) || !scan.Literal(kTimeStart) ||
      !scan.Int64(&fill.date_time) || !scan.Literal(kSideStart) || !scan.Int32(&fill.side) ||
      !scan.Literal(kQuantityStart) || !scan.StringContents(&fill.quantity) ||
      !scan.Literal(kPriceStart) || !scan.StringContents(&fill.price) ||
      !scan.Literal(kAlikeStart) || !scan.Index(&record->alike) || !scan.Literal(kClose)) {
    return false;
  }
  record->fill = std::move(fill);
  return true;
}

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
  text += record.settled ? kSettled : kFillIdEnd;
  if (record.fill) {
    const FillDescription& fill = *record.fill;
    text += kFillStart;
    AppendJsonEscaped(text, fill.identifier);
    text += kAccountStart;
    AppendJsonEscaped(text, fill.account);
    text += kOrderStart;
    text += IntegerText(fill.order_number);
    text += kTimeStart;
    text += IntegerText(fill.date_time);
    text += kSideStart;
    text += IntegerText(fill.side);
    text += kQuantityStart;
    AppendJsonEscaped(text, fill.quantity);
    text += kPriceStart;
    AppendJsonEscaped(text, fill.price);
    text += kAlikeStart;
    text += IntegerText(record.alike);
    text += kClose;
  }
  text += kClose;
  text += '\n';
  return text;
}

std::optional<ResumeRecord> ParseResumeRecord(std::string_view bytes) {
  if (bytes.size() > kResumeRecordReadLimit) return std::nullopt;
  const std::size_t first = bytes.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::nullopt;
  const std::string_view line = bytes.substr(first, bytes.find_last_not_of(kBlanks) + 1 - first);
  RecordScanner scan(line);
  ResumeRecord record;
  if (!scan.Literal(kBindingStart) || !scan.StringContents(&record.binding) ||
      !scan.Literal(kIndexStart) || !scan.Index(&record.index) || !scan.Literal(kFillIdStart) ||
      !scan.StringContents(&record.fill_id)) {
    return std::nullopt;
  }
  record.settled = scan.Literal(kSettled);
  if (!record.settled && !scan.Literal(kFillIdEnd)) return std::nullopt;
  if (scan.Literal(kFillStart) && !ReadFill(scan, &record)) return std::nullopt;
  if (!scan.Literal(kClose) || !scan.AtEnd()) return std::nullopt;
  // Only the bytes that the writer itself gives for these values are its
  // record: no other escape forms, no leading zeros.
  std::string canonical = FormatResumeRecord(record);
  canonical.pop_back();  // the line feed, one of the blanks around it
  if (canonical != line) return std::nullopt;
  return record;
}

ResumeFileContent ReadResumeFile(const Platform& os, const NativeString& path) {
  ResumeFileContent content;
  const std::optional<std::string> bytes = os.ReadWholeFile(path, kResumeRecordReadLimit + 1);
  if (!bytes) return content;
  // An empty file is no record either: the study writes none.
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
