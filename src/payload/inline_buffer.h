// A text buffer that keeps up to its inline size in place (on the stack,
// where it is declared) and moves to the heap only beyond it, so that the
// usual paths, file contents and log lines cost no allocation. Its text is
// always followed by a NUL, so that it can be handed to the system as it is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace vantle {

template <typename Char, std::size_t kInline>
class InlineBuffer {
 public:
  using View = std::basic_string_view<Char>;

  InlineBuffer() noexcept { inline_[0] = Char(); }
  InlineBuffer(const InlineBuffer&) = delete;
  InlineBuffer& operator=(const InlineBuffer&) = delete;

  Char* data() noexcept { return data_; }
  const Char* data() const noexcept { return data_; }
  const Char* c_str() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  View view() const noexcept { return View(data_, size_); }

  // Room for capacity characters and the NUL after them, the text kept.
  // The new room is not filled in.
  Char* Reserve(std::size_t capacity) {
    if (capacity <= capacity_) return data_;
    std::unique_ptr<Char[]> larger(new Char[capacity + 1]);
    std::memcpy(larger.get(), data_, (size_ + 1) * sizeof(Char));
    heap_ = std::move(larger);
    data_ = heap_.get();
    capacity_ = capacity;
    return data_;
  }

  // Sets the text's length to size (at most the capacity), which the caller
  // has written, and puts the NUL after it.
  void Resize(std::size_t size) noexcept {
    size_ = size;
    data_[size_] = Char();
  }

  void Clear() noexcept { Resize(0); }

  void Append(View text) {
    if (text.empty()) return;  // an absent text may have no bytes at all
    if (size_ + text.size() > capacity_) Reserve(std::max(size_ + text.size(), 2 * capacity_));
    std::memcpy(data_ + size_, text.data(), text.size() * sizeof(Char));
    Resize(size_ + text.size());
  }
  void Append(Char c) { Append(View(&c, 1)); }

  void Assign(View text) {
    Clear();
    Append(text);
  }

 private:
  Char inline_[kInline + 1];
  std::unique_ptr<Char[]> heap_;
  Char* data_ = inline_;
  std::size_t size_ = 0;
  std::size_t capacity_ = kInline;
};

}  // namespace vantle
