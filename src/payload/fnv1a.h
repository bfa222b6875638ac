// FNV-1a (64 bits): offset basis 14695981039346656037, then for every byte
// value ^ byte, times 1099511628211, modulo 2^64. The study's one hash of
// its own beside the djb2 of its persistent values (payload/djb2.h): it
// names the resume records and stands for a token known only by its hash.
#pragma once

#include <cstdint>
#include <string_view>

namespace vantle {

inline constexpr uint64_t kFnv1aStart = 14695981039346656037ull;

// The hash so far extended by one byte.
constexpr uint64_t Fnv1aExtend(uint64_t hash, unsigned char byte) noexcept {
  return (hash ^ byte) * 1099511628211ull;
}

// The hash so far extended by the bytes of text: hashing the parts of a text
// in order gives the hash of the whole text.
constexpr uint64_t Fnv1aExtend(uint64_t hash, std::string_view text) noexcept {
  for (const char c : text) hash = Fnv1aExtend(hash, static_cast<unsigned char>(c));
  return hash;
}

constexpr uint64_t Fnv1aHash(std::string_view text) noexcept {
  return Fnv1aExtend(kFnv1aStart, text);
}

}  // namespace vantle
