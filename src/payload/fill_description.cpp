#include "payload/fill_description.h"

#include <charconv>

#include "payload/fnv1a.h"

namespace vantle {

namespace {

// The bytes of a value, lowest first, so that the hash is the same on every
// machine.
uint64_t ExtendWithInteger(uint64_t hash, uint64_t value, int bytes) noexcept {
  for (int i = 0; i < bytes; ++i) {
    hash = Fnv1aExtend(hash, static_cast<unsigned char>(value >> (8 * i)));
  }
  return hash;
}

// A text and its length, so that no two sequences of texts hash alike.
uint64_t ExtendWithText(uint64_t hash, std::string_view text) noexcept {
  return Fnv1aExtend(ExtendWithInteger(hash, text.size(), 8), text);
}

uint32_t Fold(uint64_t hash) noexcept { return static_cast<uint32_t>(hash ^ (hash >> 32)); }

}  // namespace

ExactNumber::ExactNumber(double value) noexcept {
  // The shortest form always fits: at most 24 characters.
  const auto result = std::to_chars(chars.data(), chars.data() + chars.size(), value);
  length = result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - chars.data()) : 0;
}

FillDescriptionView ViewOf(const FillDescription& description) noexcept {
  return {description.identifier, description.account, description.order_number,
          description.date_time,  description.side,    description.quantity,
          description.price};
}

uint32_t DescriptionHash(const FillDescriptionView& description) noexcept {
  uint64_t hash = ExtendWithText(kFnv1aStart, description.identifier);
  hash = ExtendWithText(hash, description.account);
  hash = ExtendWithInteger(hash, static_cast<uint32_t>(description.order_number), 4);
  hash = ExtendWithInteger(hash, static_cast<uint64_t>(description.date_time), 8);
  hash = ExtendWithInteger(hash, static_cast<uint32_t>(description.side), 4);
  hash = ExtendWithText(hash, description.quantity);
  hash = ExtendWithText(hash, description.price);
  return Fold(hash);
}

uint32_t IdentityHash(uint32_t description_hash, int32_t alike) noexcept {
  uint64_t hash = ExtendWithInteger(kFnv1aStart, description_hash, 4);
  hash = ExtendWithInteger(hash, static_cast<uint32_t>(alike), 4);
  return Fold(hash);
}

}  // namespace vantle
