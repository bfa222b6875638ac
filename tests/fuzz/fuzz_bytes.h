// The byte format of the structured fuzz inputs, read by the targets and
// written by the seed writer, so that the seeds and the targets agree.
//
// Values are read from the front: a byte, a fixed-size number (its bytes as
// they lie in memory), or a text (one length byte, then that many bytes).
// An input that ends early reads as zeros and empty texts, so every byte
// string is a valid input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace vantle::fuzz {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return position_ >= size_; }

  uint8_t Byte() { return empty() ? 0 : data_[position_++]; }
  bool Bool() { return (Byte() & 1) != 0; }

  template <typename T>
  T Number() {
    static_assert(std::is_trivially_copyable_v<T>);
    unsigned char bytes[sizeof(T)] = {};
    const std::size_t count = std::min(sizeof(T), size_ - std::min(position_, size_));
    if (count > 0) std::memcpy(bytes, data_ + position_, count);
    position_ += count;
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }

  std::string Text() {
    const std::size_t wanted = Byte();
    const std::size_t count = std::min(wanted, size_ - std::min(position_, size_));
    std::string text(reinterpret_cast<const char*>(data_ + position_), count);
    position_ += count;
    return text;
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

class ByteWriter {
 public:
  ByteWriter& Byte(uint8_t value) {
    bytes_.push_back(static_cast<char>(value));
    return *this;
  }
  ByteWriter& Bool(bool value) { return Byte(value ? 1 : 0); }

  template <typename T>
  ByteWriter& Number(T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes_.append(raw, sizeof(T));
    return *this;
  }

  // Texts longer than 255 bytes do not fit the format.
  ByteWriter& Text(std::string_view text) {
    if (text.size() > 255) {
      std::fprintf(stderr, "seed text too long: %zu bytes\n", text.size());
      std::abort();
    }
    Byte(static_cast<uint8_t>(text.size()));
    bytes_.append(text);
    return *this;
  }

  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// A failed check: names it and aborts, which libFuzzer reports as a crash
// and saves the input for.
[[noreturn]] inline void Fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

}  // namespace vantle::fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::vantle::fuzz::Fail(__FILE__, __LINE__, #condition))
