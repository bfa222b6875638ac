#include "study/account_filter.h"

#include <string>

#include "exchange/reporting.h"
#include "payload/ascii.h"

namespace vantle {

namespace {

constexpr std::string_view Trim(std::string_view text) noexcept {
  while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

// entry and account are both trimmed and entry is not empty.
constexpr bool EntryMatches(std::string_view entry, std::string_view account) noexcept {
  if (!StartsWithIgnoringCase(account, entry)) return false;
  if (entry.size() == account.size()) return true;
  return !IsAsciiAlphanumeric(account[entry.size()]);
}

constexpr const char* kFilterClearedMessage =
    "Vantle: account filter cleared \xE2\x80\x94 forwarding fills from all accounts.";

std::string FilterActiveMessage(std::string_view filter) {
  constexpr std::string_view kBefore = "Vantle: account filter active ('";
  constexpr std::string_view kAfter =
      "') \xE2\x80\x94 only fills from matching accounts are forwarded to Vantle.";
  std::string message;
  message.reserve(kBefore.size() + filter.size() + kAfter.size());
  message.append(kBefore);
  message.append(filter);
  message.append(kAfter);
  return message;
}

}  // namespace

bool MatchesAccountFilter(std::string_view filter, std::string_view account) noexcept {
  if (filter.empty()) return true;  // no entries: every account passes
  const std::string_view wanted = Trim(account);
  bool has_entry = false;
  // One walk over the filter: each entry is trimmed and compared as it is
  // passed.
  const char* p = filter.data();
  const char* const end = p + filter.size();
  for (;;) {
    while (p != end && IsAsciiSpace(*p)) ++p;
    const char* const entry = p;
    while (p != end && *p != ',') ++p;
    const char* entry_end = p;
    while (entry_end != entry && IsAsciiSpace(entry_end[-1])) --entry_end;
    if (entry_end != entry) {
      has_entry = true;
      if (EntryMatches(std::string_view(entry, static_cast<std::size_t>(entry_end - entry)),
                       wanted))
        return true;
    }
    if (p == end) break;
    ++p;  // past the comma
  }
  return !has_entry;
}

bool CheckAccountFilterChange(HostView host, const Platform& os, std::string_view filter,
                              const ForwarderState& state) {
  const uint32_t hash = filter.empty() ? 0u : Djb2Hash(filter);
  int32_t& stored_hash = state.forwarding.Int<"account_filter_hash">();
  if (static_cast<int32_t>(hash) == stored_hash) return false;
  // Which message depends on the text itself: a non-empty text whose hash
  // happens to be 0 is still a filter that is active.
  if (filter.empty()) {
    ReportMessage(host, os, kFilterClearedMessage);
  } else {
    ReportMessage(host, os, FilterActiveMessage(filter).c_str());
  }
  stored_hash = static_cast<int32_t>(hash);
  state.notices.filter_skip().End();
  return true;
}

}  // namespace vantle
