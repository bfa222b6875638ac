#include "payload/symbols.h"

#include <cstddef>

#include "payload/ascii.h"

namespace vantle {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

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

// The rewrite of a dot-free segment in the contract form, or the empty text
// when the segment is not in that form.
std::string ContractCodeText(std::string_view segment) {
  std::size_t year_start = segment.size();
  while (year_start > 0 && IsAsciiDigit(segment[year_start - 1])) --year_start;
  // Needs year digits, and room before them for a month code and a root.
  if (year_start == segment.size() || year_start < 2) return {};
  const int month = MonthOfCode(segment[year_start - 1]);
  if (month == 0) return {};

  std::string text(segment.substr(0, year_start - 1));
  text += ' ';
  text += static_cast<char>('0' + month / 10);
  text += static_cast<char>('0' + month % 10);
  text += '-';
  text += segment.substr(year_start);
  return text;
}

}  // namespace

std::string NormalizeFuturesSymbol(std::string_view symbol) {
  const std::size_t first = symbol.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::string(symbol);  // empty or all blanks
  const std::size_t last = symbol.find_last_not_of(kBlanks);
  const std::string_view trimmed = symbol.substr(first, last - first + 1);

  // The segments between dots, from the last to the first: the first one
  // that is a contract code is the whole result.
  std::size_t end = trimmed.size();
  for (;;) {
    const std::size_t dot = end == 0 ? std::string_view::npos : trimmed.rfind('.', end - 1);
    const std::size_t begin = dot == std::string_view::npos ? 0 : dot + 1;
    std::string code = ContractCodeText(trimmed.substr(begin, end - begin));
    if (!code.empty()) return code;
    if (dot == std::string_view::npos) break;
    end = dot;
  }
  return std::string(symbol);
}

}  // namespace vantle
