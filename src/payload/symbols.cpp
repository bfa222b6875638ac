#include "payload/symbols.h"

#include <cstddef>
#include <cstring>

#include "payload/json_text.h"

namespace vantle {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

bool IsDigit(char byte) { return byte >= '0' && byte <= '9'; }

char AsciiUpper(char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
}

// The month of a futures month code letter, 0 for any other byte.
int MonthOfCode(char code) {
  switch (AsciiUpper(code)) {
    case 'F': return 1;
    case 'G': return 2;
    case 'H': return 3;
    case 'J': return 4;
    case 'K': return 5;
    case 'M': return 6;
    case 'N': return 7;
    case 'Q': return 8;
    case 'U': return 9;
    case 'V': return 10;
    case 'X': return 11;
    case 'Z': return 12;
    default: return 0;
  }
}

}  // namespace

namespace {

// Writes the rewrite of segment at out when segment is a contract code
// (out has room for segment.size() + 3 characters); gives its length, or 0.
std::size_t WriteContractCode(std::string_view segment, char* out) {
  std::size_t year_start = segment.size();
  while (year_start > 0 && IsDigit(segment[year_start - 1])) --year_start;
  // Needs year digits, and room before them for a month code and a root.
  if (year_start == segment.size() || year_start < 2) return 0;
  const int month = MonthOfCode(segment[year_start - 1]);
  if (month == 0) return 0;

  const std::string_view root = segment.substr(0, year_start - 1);
  const std::string_view year = segment.substr(year_start);
  char* const start = out;
  std::memcpy(out, root.data(), root.size());
  out += root.size();
  *out++ = ' ';
  *out++ = static_cast<char>('0' + month / 10);
  *out++ = static_cast<char>('0' + month % 10);
  *out++ = '-';
  std::memcpy(out, year.data(), year.size());
  out += year.size();
  return static_cast<std::size_t>(out - start);
}

}  // namespace

std::string ContractCodeText(std::string_view segment) {
  std::string text(segment.size() + 3, '\0');
  text.resize(WriteContractCode(segment, text.data()));
  return text;
}

std::string_view NormalizeFuturesSymbol(std::string_view symbol, SymbolText* out) {
  const std::size_t first = symbol.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return symbol;  // empty or all blanks
  const std::size_t last = symbol.find_last_not_of(kBlanks);
  const std::string_view trimmed = symbol.substr(first, last - first + 1);

  // The segments between dots, from the last to the first: the first one
  // that is a contract code is the whole result.
  char* const room = out->Reserve(trimmed.size() + 3);
  std::size_t end = trimmed.size();
  for (;;) {
    const std::size_t dot = end == 0 ? std::string_view::npos : trimmed.rfind('.', end - 1);
    const std::size_t begin = dot == std::string_view::npos ? 0 : dot + 1;
    const std::size_t length = WriteContractCode(trimmed.substr(begin, end - begin), room);
    if (length != 0) {
      out->Resize(length);
      return out->view();
    }
    if (dot == std::string_view::npos) break;
    end = dot;
  }
  return symbol;
}

std::string NormalizeFuturesSymbol(std::string_view symbol) {
  SymbolText text;
  return std::string(NormalizeFuturesSymbol(symbol, &text));
}

std::string_view MakeFillId(std::string_view host_identifier, std::string_view account,
                            int32_t order_number, int32_t index, FillIdText* out) {
  if (!host_identifier.empty()) return host_identifier;
  char order_text[kNumberTextCapacity];
  char index_text[kNumberTextCapacity];
  const std::size_t order_length = FormatIntegerText(order_number, order_text);
  const std::size_t index_length = FormatIntegerText(index, index_text);
  const std::size_t length = 3 + account.size() + 1 + order_length + 1 + index_length;
  char* id = out->Reserve(length);
  std::memcpy(id, "SC:", 3);
  id += 3;
  if (!account.empty()) std::memcpy(id, account.data(), account.size());
  id += account.size();
  *id++ = ':';
  std::memcpy(id, order_text, order_length);
  id += order_length;
  *id++ = ':';
  std::memcpy(id, index_text, index_length);
  out->Resize(length);
  return out->view();
}

std::string MakeFillId(std::string_view host_identifier, std::string_view account,
                       int32_t order_number, int32_t index) {
  FillIdText text;
  return std::string(MakeFillId(host_identifier, account, order_number, index, &text));
}

}  // namespace vantle
