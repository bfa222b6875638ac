#include "host/notice.h"

namespace vantle {

namespace {

// Bytes 4 * index to 4 * index + 3 of address, the first lowest; 0 past
// its end.
uint32_t PackedBytes(std::string_view address, std::size_t index) noexcept {
  uint32_t word = 0;
  for (std::size_t byte = 0; byte < 4; ++byte) {
    const std::size_t at = index * 4 + byte;
    if (at < address.size())
      word |= uint32_t{static_cast<unsigned char>(address[at])} << (8 * byte);
  }
  return word;
}

}  // namespace

bool AddressNotice::ToldOf(std::string_view address) const noexcept {
  // The length is stored plus one, so that 0 means no address.
  if (address.size() > capacity()) return false;
  if (host_.PersistentInt(first_key_) != static_cast<int32_t>(address.size() + 1)) return false;
  for (std::size_t i = 0; i < (address.size() + 3) / 4; ++i) {
    const int32_t stored = host_.PersistentInt(first_key_ + 1 + static_cast<int32_t>(i));
    if (static_cast<uint32_t>(stored) != PackedBytes(address, i)) return false;
  }
  return true;
}

void AddressNotice::Remember(std::string_view address) const noexcept {
  if (address.size() > capacity()) {
    host_.PersistentInt(first_key_) = 0;
    return;
  }
  for (std::size_t i = 0; i < (address.size() + 3) / 4; ++i) {
    host_.PersistentInt(first_key_ + 1 + static_cast<int32_t>(i)) =
        static_cast<int32_t>(PackedBytes(address, i));
  }
  host_.PersistentInt(first_key_) = static_cast<int32_t>(address.size() + 1);
}

}  // namespace vantle
