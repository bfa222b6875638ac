// The djb2 hash: 5381, then value * 33 + byte (unsigned) for every byte,
// modulo 2^32.
#pragma once

#include <cstdint>
#include <string_view>

namespace vantle {

inline constexpr uint32_t kDjb2Start = 5381;

// The hash so far extended by the bytes of text: hashing the parts of a text
// in order gives the hash of the whole text.
constexpr uint32_t Djb2Extend(uint32_t hash, std::string_view text) noexcept {
  for (const char c : text) hash = hash * 33u + static_cast<unsigned char>(c);
  return hash;
}

constexpr uint32_t Djb2Hash(std::string_view text) noexcept { return Djb2Extend(kDjb2Start, text); }

}  // namespace vantle
