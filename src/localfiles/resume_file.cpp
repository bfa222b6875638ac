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

// Reads the bytes of the record text at the front of text. Each reader
// takes what it reads off the front, and nothing when it fails.
class RecordScanner {
 public:
  explicit RecordScanner(std::string_view text) : text_(text) {}

  // Whether the text starts with literal.
  bool Literal(std::string_view literal) {
    if (!text_.starts_with(literal)) return false;
    text_.remove_prefix(literal.size());
    return true;
  }

  // The contents of a JSON string up to its closing quote, which is left in
  // place; the escapes that AppendJsonEscaped writes are resolved.
  std::optional<std::string> StringContents() {
    std::optional<DecodedJsonString> decoded = DecodeJsonString(text_, JsonEscapes::kStrict);
    if (!decoded) return std::nullopt;
    text_.remove_prefix(decoded->closing_quote);
    return std::move(decoded->value);
  }

  // Decimal digits of a value from 0 to 2^31 - 1.
  std::optional<int32_t> Index() { return Integer<int32_t>(0); }

  // A signed 32-bit value, in decimal with an optional '-'.
  std::optional<int32_t> Int32() { return Integer<int32_t>(std::numeric_limits<int32_t>::min()); }

  // A signed 64-bit value, in decimal with an optional '-'.
  std::optional<int64_t> Int64() { return Integer<int64_t>(std::numeric_limits<int64_t>::min()); }

  bool AtEnd() const { return text_.empty(); }

 private:
  // Decimal digits, '-' first for a negative value, from low to the
  // largest Value.
  template <typename Value>
  std::optional<Value> Integer(Value low) {
    Value value = 0;
    const std::from_chars_result read =
        std::from_chars(text_.data(), text_.data() + text_.size(), value);
    if (read.ec != std::errc() || value < low) return std::nullopt;
    text_.remove_prefix(static_cast<std::size_t>(read.ptr - text_.data()));
    return value;
  }

  std::string_view text_;
};

// The fill member of a record: what the fill is, and which of the alike
// fills.
struct FillMember {
  FillDescription fill;
  int32_t alike = 0;
};

// The fill member of a record, after its start.
std::optional<FillMember> ReadFill(RecordScanner& scan) {
  std::optional<std::string> identifier = scan.StringContents();
  if (!identifier || !scan.Literal(kAccountStart)) return std::nullopt;
  std::optional<std::string> account = scan.StringContents();
  if (!account || !scan.Literal(kOrderStart)) return std::nullopt;
  const std::optional<int32_t> order_number = scan.Int32();
  if (!order_number || !scan.Literal(kTimeStart)) return std::nullopt;
  const std::optional<int64_t> date_time = scan.Int64();
  if (!date_time || !scan.Literal(kSideStart)) return std::nullopt;
  const std::optional<int32_t> side = scan.Int32();
  if (!side || !scan.Literal(kQuantityStart)) return std::nullopt;
  std::optional<std::string> quantity = scan.StringContents();
  if (!quantity || !scan.Literal(kPriceStart)) return std::nullopt;
  std::optional<std::string> price = scan.StringContents();
  if (!price || !scan.Literal(kAlikeStart)) return std::nullopt;
  const std::optional<int32_t> alike = scan.Index();
  if (!alike || !scan.Literal(kClose)) return std::nullopt;
  return FillMember{{std::move(*identifier), std::move(*account), *order_number, *date_time, *side,
                     std::move(*quantity), std::move(*price)},
                    *alike};
}

}  // namespace

uint64_t ResumeRecordHash(std::string_view binding, std::string_view account_filter) noexcept {
  // The length is given because a bare "\0" literal would make an empty view. The NUL keeps "ab"
  // with "c" apart from "a" with "bc".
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
  if (!scan.Literal(kBindingStart)) return std::nullopt;
  std::optional<std::string> binding = scan.StringContents();
  if (!binding || !scan.Literal(kIndexStart)) return std::nullopt;
  record.binding = std::move(*binding);
  const std::optional<int32_t> index = scan.Index();
  if (!index || !scan.Literal(kFillIdStart)) return std::nullopt;
  record.index = *index;
  std::optional<std::string> fill_id = scan.StringContents();
  if (!fill_id) return std::nullopt;
  record.fill_id = std::move(*fill_id);
  record.settled = scan.Literal(kSettled);
  if (!record.settled && !scan.Literal(kFillIdEnd)) return std::nullopt;
  if (scan.Literal(kFillStart)) {
    std::optional<FillMember> member = ReadFill(scan);
    if (!member) return std::nullopt;
    record.fill = std::move(member->fill);
    record.alike = member->alike;
  }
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
  // Only this result is returned; that of creating the folders is not looked at.
  return os.ReplaceWholeFile(path, bytes);
}

}  // namespace vantle
