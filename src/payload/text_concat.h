// Joins text pieces into one text, for the study's messages (which are
// never used as format strings): Concat into a string with a single
// allocation, JoinedText in place for messages of usual length.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "payload/inline_buffer.h"

namespace vantle {

inline std::string Concat(std::initializer_list<std::string_view> pieces) {
  std::size_t length = 0;
  for (std::string_view piece : pieces) length += piece.size();
  std::string text;
  text.reserve(length);
  for (std::string_view piece : pieces) text.append(piece);
  return text;
}

// The pieces joined, NUL-terminated; up to 1 KiB without an allocation.
class JoinedText {
 public:
  JoinedText(std::initializer_list<std::string_view> pieces) {
    std::size_t length = 0;
    for (std::string_view piece : pieces) length += piece.size();
    char* out = text_.Reserve(length);
    for (std::string_view piece : pieces) {
      if (piece.empty()) continue;  // an absent host text has no bytes at all
      std::memcpy(out, piece.data(), piece.size());
      out += piece.size();
    }
    text_.Resize(length);
  }
  const char* c_str() const noexcept { return text_.c_str(); }
  std::string_view view() const noexcept { return text_.view(); }

 private:
  InlineBuffer<char, 1024> text_;
};

}  // namespace vantle
