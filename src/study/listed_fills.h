// Knowing a fill again in the host's list of fills, by what it is rather
// than by its index: a platform's list is not an append-only log. It
// starts anew each day, may be trimmed from the front or cleared, and may
// be empty at first and then load. A fill's identity is the hash of its
// description (payload/fill_description.h) and of which of the alike fills
// it is, counted among the fills of its date-time just before it (a list
// is oldest first, so alike fills stand together).
#pragma once

#include <cstdint>
#include <optional>

#include "host/host_view.h"
#include "payload/fill_description.h"

namespace vantle {

// The description of a fill as the host gives it (copies its texts).
FillDescription DescribeFill(const vantle_fill& fill);

// How many fills alike to the one at index stand before it among the fills
// of its date-time right before it (at most kAlikeLookBack are looked at).
int32_t AlikeBefore(HostView host, int32_t index);

// The identity of the listed fill at index.
uint32_t IdentityAt(HostView host, int32_t index);

// Where the fill of that identity is listed among the first count fills:
// at hint when it stands there, otherwise the latest one that has it;
// nothing when none does.
std::optional<int32_t> FindListedFill(HostView host, int32_t count, uint32_t identity,
                                      int32_t hint);

// Where the place of the listed fill at index is uncertain: alike fills
// stand before it and the fills of its date-time reach the front of the
// list, so alike fills trimmed from the front would have made another
// fill the one that counts as many alike before it. Then the index of the
// first of those alike fills; nothing when the fill is known for sure.
std::optional<int32_t> UncertainAlikeStart(HostView host, int32_t index);

// The start of the run of fills at the end of the first count whose
// date-times are later than date_time (or, with inclusive, not earlier):
// the fills from there on are those made after it. count when none is.
int32_t FirstFillAfter(HostView host, int32_t count, int64_t date_time, bool inclusive);

// At most this many fills are looked at before a fill for its alike ones.
inline constexpr int32_t kAlikeLookBack = 256;

}  // namespace vantle
