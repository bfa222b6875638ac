/*
 * Turns an address into a row of 32-bit values and either compares that row with the persistent
 * integers or writes it there. Comparing and writing take the values from the same helpers, so a
 * remembered address matches itself on a later call. Tell() compares first, so a repeated address
 * writes nothing.
 */
#include "host/notice.h"

#include <algorithm>
#include <limits>

#include "payload/fnv1a.h"

namespace vantle {

namespace {

// Bytes 4 * index to 4 * index + 3 of address, the first lowest; 0 past
// its end.
uint32_t PackedBytes(std::string_view address, std::size_t index) noexcept {
  uint32_t word = 0;
  for (std::size_t byte = 0; byte < 4; ++byte) {
    const std::size_t at = index * 4 + byte;
    // For "abcde", index 0 gives 0x64636261 and index 1 gives 0x65.
    if (at < address.size())
      word |= uint32_t{static_cast<unsigned char>(address[at])} << (8 * byte);
  }
  return word;
}

// The values after the length: the hash's low and high halves, then the
// first bytes packed.
std::size_t ValueCount(std::string_view address, std::size_t kept_bytes) noexcept {
  // Rounds up to whole values: 10 bytes with 80 kept give 2 + 13 / 4 = 5.
  return 2 + (std::min(address.size(), kept_bytes) + 3) / 4;
}

uint32_t ValueOf(std::string_view address, uint64_t hash, std::size_t index) noexcept {
  if (index == 0) return static_cast<uint32_t>(hash);
  if (index == 1) return static_cast<uint32_t>(hash >> 32);
  return PackedBytes(address, index - 2);
}

}  // namespace

int32_t AddressNotice::StoredLength(std::string_view address) noexcept {
  // One below the maximum, so that adding one cannot overflow.
  constexpr std::size_t kMost = std::numeric_limits<int32_t>::max() - 1;
  return static_cast<int32_t>(std::min(address.size(), kMost) + 1);
}

bool AddressNotice::ToldOf(std::string_view address) const noexcept {
  // Equal lengths also mean equal value counts, so leftovers of a longer earlier address are never
  // compared.
  if (host_.PersistentInt(first_key_) != StoredLength(address)) return false;
  const uint64_t hash = Fnv1aHash(address);
  for (std::size_t i = 0; i < ValueCount(address, kept_bytes()); ++i) {
    const int32_t stored = host_.PersistentInt(first_key_ + 1 + static_cast<int32_t>(i));
    if (static_cast<uint32_t>(stored) != ValueOf(address, hash, i)) return false;
  }
  return true;
}

void AddressNotice::Remember(std::string_view address) const noexcept {
  const uint64_t hash = Fnv1aHash(address);
  for (std::size_t i = 0; i < ValueCount(address, kept_bytes()); ++i) {
    host_.PersistentInt(first_key_ + 1 + static_cast<int32_t>(i)) =
        static_cast<int32_t>(ValueOf(address, hash, i));
  }
  host_.PersistentInt(first_key_) = StoredLength(address);
}

}  // namespace vantle
