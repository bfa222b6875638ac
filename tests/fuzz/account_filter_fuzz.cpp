// The account filter over any filter text and account text.
//
// Input: the filter text, a 0x00, the account text (without a 0x00 the whole
// input is the filter and the account is empty).
//
// The match is compared with the rule written out here on the C library's
// own classification in the "C" locale (isspace, isalnum, tolower), which is
// what the rule is defined by, while the study uses its own. Matching
// allocates nothing, and case and surrounding white space of the account do
// not change the answer.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_bytes.h"
#include "study/account_filter.h"
#include "support/allocation_counter.h"

namespace {

bool Space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool Alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
int Lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && Space(text.front())) text.remove_prefix(1);
  while (!text.empty() && Space(text.back())) text.remove_suffix(1);
  return text;
}

bool ExpectedMatch(std::string_view filter, std::string_view account) {
  const std::string_view wanted = Trim(account);
  bool has_entry = false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = filter.find(',', start);
    const std::size_t end = comma == std::string_view::npos ? filter.size() : comma;
    const std::string_view entry = Trim(filter.substr(start, end - start));
    if (!entry.empty()) {
      has_entry = true;
      bool prefix = entry.size() <= wanted.size();
      for (std::size_t i = 0; prefix && i < entry.size(); ++i)
        prefix = Lower(entry[i]) == Lower(wanted[i]);
      if (prefix && (entry.size() == wanted.size() || !Alnum(wanted[entry.size()]))) return true;
    }
    if (comma == std::string_view::npos) return !has_entry;
    start = comma + 1;
  }
}

std::string Flipped(std::string_view text) {
  std::string flipped(text);
  for (char& c : flipped) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return flipped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view filter = input.substr(0, split);
  const std::string_view account =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  bool matches;
  {
    const vantle::testing::AllocationCounter allocations;
    matches = vantle::MatchesAccountFilter(filter, account);
    FUZZ_CHECK(allocations.count() == 0);
  }
  FUZZ_CHECK(matches == ExpectedMatch(filter, account));
  FUZZ_CHECK(vantle::MatchesAccountFilter(filter, Flipped(account)) == matches);
  FUZZ_CHECK(vantle::MatchesAccountFilter(Flipped(filter), account) == matches);
  FUZZ_CHECK(vantle::MatchesAccountFilter(filter, " \t" + std::string(account) + "\r\n") ==
             matches);
  return 0;
}
