// A message that the trader is told once per episode: the first time its
// cause arises it is told, and not again until the episode ends (the cause
// went away, or the trader changed what it was about); in the next episode
// it is told again. Every such message of the study is told through one of
// the two forms here, and Tell() is the one way each tells: it is handed the
// telling, runs it only when the message is to be told now, and counts the
// message as told only once the telling has returned. A telling stopped by
// an exception (an allocation that fails while the text is built) leaves
// the message untold, so that it is told when its cause comes again.
//
// - Notice: one bit of a 32-bit word that lives where the notice's scope
//   does: a persistent value of the study instance (host/study_state.h), a
//   word of the process for what is told once per process (the refused
//   host records, study/driver.h), or a word of the log's memory for the
//   log file's own problems (localfiles/log_append.h).
// - AddressNotice: a notice whose episode is an address, kept in
//   persistent values of the instance.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/host_view.h"

namespace vantle {

class Notice {
 public:
  // The bit of word; an int32_t word is its uint32_t bit pattern.
  Notice(uint32_t& word, uint32_t bit) noexcept : word_(word), bit_(bit) {}
  Notice(int32_t& word, uint32_t bit) noexcept : Notice(reinterpret_cast<uint32_t&>(word), bit) {}

  // Calls tell() when the notice has not been told in this episode; true
  // when it did. The bit is set as the telling starts, so that a thread
  // sharing the word does not tell it too, and cleared again when tell
  // throws: then the notice is untold and the exception goes on.
  template <typename Telling>
  bool Tell(Telling&& tell) const {
    if ((Word().fetch_or(bit_, kOrder) & bit_) != 0) return false;
    try {
      tell();
    } catch (...) {
      Word().fetch_and(~bit_, kOrder);
      throw;
    }
    return true;
  }

  // Ends the episode; true when the notice had been told in it (so that the
  // caller can say that its cause went away).
  bool End() const noexcept { return (Word().fetch_and(~bit_, kOrder) & bit_) != 0; }

  bool told() const noexcept { return (Word().load(kOrder) & bit_) != 0; }

 private:
  static constexpr std::memory_order kOrder = std::memory_order_relaxed;
  // Atomic, for the word of the process that charts on several threads
  // share; a value of one instance is only ever used by one thread.
  std::atomic_ref<uint32_t> Word() const noexcept { return std::atomic_ref<uint32_t>(word_); }

  uint32_t& word_;
  uint32_t bit_;
};

// A notice whose episode is an address: told for each address that differs
// from the one told of last. The address is remembered in persistent
// integers: its length (plus one, so that 0 means none), the two halves of
// its 64-bit FNV-1a hash, then its first bytes, four in each of the values
// after them. An address that fits is compared byte for byte, so that two
// addresses are never taken for one; a longer one by its length, its hash
// and the bytes that fit, so that it too is told of once.
class AddressNotice {
 public:
  // The values of keys first_key to first_key + key_count - 1; key_count
  // is at least 3.
  AddressNotice(HostView host, int32_t first_key, int32_t key_count) noexcept
      : host_(host), first_key_(first_key), key_count_(key_count) {}

  // Most bytes of an address that are kept as they are.
  std::size_t kept_bytes() const noexcept { return static_cast<std::size_t>(key_count_ - 3) * 4; }

  // Calls tell() when address is not the one told of last, and then
  // remembers it as told; true when it did. When tell throws, the address
  // is not remembered and the exception goes on.
  template <typename Telling>
  bool Tell(std::string_view address, Telling&& tell) const {
    if (ToldOf(address)) return false;
    tell();
    Remember(address);
    return true;
  }

 private:
  bool ToldOf(std::string_view address) const noexcept;
  void Remember(std::string_view address) const noexcept;
  // The stored length: the address's plus one, kept within the 32-bit range.
  static int32_t StoredLength(std::string_view address) noexcept;

  HostView host_;
  int32_t first_key_;
  int32_t key_count_;
};

}  // namespace vantle
