// The futures symbol rule over any symbol text, and the fill identifier.
//
// Input: the symbol; after a 0x00, optionally the host's identifier, and
// after a second 0x00 the account, whose first 8 bytes also give the order
// number and the index.
//
// The rewrite is checked against the rule written out here on its own: the
// dot-separated segments of the symbol (blanks trimmed from the ends of the
// whole) are tried from the last, the first that is in the compact contract
// form gives "<root> <MM>-<year digits>", and without one the symbol comes
// back unchanged. A result is never rewritten again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_bytes.h"
#include "payload/ascii.h"
#include "payload/fill_ids.h"
#include "payload/symbols.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int MonthOfCode(char code) {
  constexpr std::string_view kCodes = "FGHJKMNQUVXZ";
  const std::size_t at = kCodes.find(vantle::AsciiUpper(code));
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

// The rewrite of a segment in the compact contract form; empty otherwise.
std::string ExpectedCode(std::string_view segment) {
  std::size_t digits = segment.size();
  while (digits > 0 && vantle::IsAsciiDigit(segment[digits - 1])) --digits;
  if (digits == segment.size() || digits < 2) return {};
  const int month = MonthOfCode(segment[digits - 1]);
  if (month == 0) return {};
  std::string text(segment.substr(0, digits - 1));
  text += ' ';
  text += static_cast<char>('0' + month / 10);
  text += static_cast<char>('0' + month % 10);
  text += '-';
  text += segment.substr(digits);
  return text;
}

// The dot-separated segments of the symbol with blanks trimmed from both
// ends, from the last to the first; none for an all-blank symbol.
std::vector<std::string_view> SegmentsFromLast(std::string_view symbol) {
  std::size_t first = 0, last = symbol.size();
  while (first < last && IsBlank(symbol[first])) ++first;
  while (last > first && IsBlank(symbol[last - 1])) --last;
  std::vector<std::string_view> segments;
  if (first == last) return segments;
  const std::string_view trimmed = symbol.substr(first, last - first);
  std::size_t end = trimmed.size();
  for (;;) {
    const std::size_t dot = end == 0 ? std::string_view::npos : trimmed.rfind('.', end - 1);
    const std::size_t begin = dot == std::string_view::npos ? 0 : dot + 1;
    segments.push_back(trimmed.substr(begin, end - begin));
    if (dot == std::string_view::npos) break;
    end = dot;
  }
  return segments;
}

void CheckNormalize(std::string_view symbol) {
  const std::string result = vantle::NormalizeFuturesSymbol(symbol);
  std::string expected(symbol);
  for (const std::string_view segment : SegmentsFromLast(symbol)) {
    const std::string code = ExpectedCode(segment);
    if (!code.empty()) {
      expected = code;
      break;
    }
  }
  FUZZ_CHECK(result == expected);
  FUZZ_CHECK(vantle::NormalizeFuturesSymbol(result) == result);
}

void CheckFillId(std::string_view identifier, std::string_view account) {
  int32_t numbers[2] = {0, 0};
  if (!account.empty())
    std::memcpy(numbers, account.data(), std::min(sizeof numbers, account.size()));
  const std::string id = vantle::MakeFillId(identifier, account, numbers[0], numbers[1]);
  if (!identifier.empty()) {
    FUZZ_CHECK(id == identifier);
  } else {
    FUZZ_CHECK(id == "SC:" + std::string(account) + ":" + std::to_string(numbers[0]) + ":" +
                         std::to_string(numbers[1]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t first_nul = input.find('\0');
  CheckNormalize(input.substr(0, first_nul));
  if (first_nul != std::string_view::npos) {
    const std::string_view rest = input.substr(first_nul + 1);
    const std::size_t second_nul = rest.find('\0');
    const std::string_view identifier = rest.substr(0, second_nul);
    const std::string_view account =
        second_nul == std::string_view::npos ? std::string_view() : rest.substr(second_nul + 1);
    CheckFillId(identifier, account);
  }
  return 0;
}
