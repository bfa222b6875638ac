/*
 * Recognises listed fills by a hash of their contents combined with their rank among alike fills
 * of one date-time. FindListedFill turns such an identity back into an index, UncertainAlikeStart
 * tells whether that rank can be relied on, and FirstFillAfter places by time alone. Fills are
 * read from the host at each call, so a returned index holds only while the list is unchanged.
 */
#include "study/listed_fills.h"

#include <algorithm>

namespace vantle {

namespace {

uint32_t DescriptionHashOf(const vantle_fill& fill) noexcept {
  const ExactNumber quantity(fill.quantity);
  const ExactNumber price(fill.price);
  return DescriptionHash({HostText(fill.identifier), HostText(fill.account), fill.order_number,
                          fill.date_time, fill.side, quantity.text(), price.text()});
}

int32_t AlikeBefore(HostView host, int32_t index, const vantle_fill& fill, uint32_t hash) {
  int32_t alike = 0;
  const int32_t stop = std::max(0, index - kAlikeLookBack);
  for (int32_t before = index - 1; before >= stop; --before) {
    const vantle_fill other = host.GetFill(before);
    // Alike fills share a date-time and stand together, so the first different time ends the
    // count.
    if (other.date_time != fill.date_time) break;
    if (DescriptionHashOf(other) == hash) ++alike;
  }
  return alike;
}

}  // namespace

FillDescription DescribeFill(const vantle_fill& fill) {
  return {std::string(HostText(fill.identifier)),
          std::string(HostText(fill.account)),
          fill.order_number,
          fill.date_time,
          fill.side,
          std::string(ExactNumber(fill.quantity).text()),
          std::string(ExactNumber(fill.price).text())};
}

int32_t AlikeBefore(HostView host, int32_t index) {
  const vantle_fill fill = host.GetFill(index);
  return AlikeBefore(host, index, fill, DescriptionHashOf(fill));
}

uint32_t IdentityAt(HostView host, int32_t index) {
  const vantle_fill fill = host.GetFill(index);
  const uint32_t hash = DescriptionHashOf(fill);
  // Three alike fills at 4, 5 and 6, with none before them, get ranks 0, 1 and 2, hence different
  // hash inputs.
  return IdentityHash(hash, AlikeBefore(host, index, fill, hash));
}

std::optional<int32_t> FindListedFill(HostView host, int32_t count, uint32_t identity,
                                      int32_t hint) {
  if (hint >= 0 && hint < count && IdentityAt(host, hint) == identity) return hint;
  // Going from the newest down makes the latest match win.
  for (int32_t index = count - 1; index >= 0; --index) {
    if (index != hint && IdentityAt(host, index) == identity) return index;
  }
  return std::nullopt;
}

std::optional<int32_t> UncertainAlikeStart(HostView host, int32_t index) {
  const vantle_fill fill = host.GetFill(index);
  const uint32_t hash = DescriptionHashOf(fill);
  std::optional<int32_t> first;
  const int32_t stop = std::max(0, index - kAlikeLookBack);
  for (int32_t before = index - 1; before >= stop; --before) {
    const vantle_fill other = host.GetFill(before);
    if (other.date_time != fill.date_time) return std::nullopt;
    if (DescriptionHashOf(other) == hash) first = before;
  }
  // A stop above 0 means the look-back limit ended the loop before the front of the list: index
  // 300 stops at 44.
  return stop == 0 ? first : std::nullopt;
}

int32_t FirstFillAfter(HostView host, int32_t count, int64_t date_time, bool inclusive) {
  int32_t first = count;
  while (first > 0) {
    const int64_t time = host.GetFill(first - 1).date_time;
    // For times 10, 20, 20, 30 and date_time 20, the result is 1 with inclusive and 3 without.
    if (inclusive ? time < date_time : time <= date_time) break;
    --first;
  }
  return first;
}

}  // namespace vantle
