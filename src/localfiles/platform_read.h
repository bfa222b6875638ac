// The reading loop that both systems' SystemPlatform::ReadWholeFile share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace vantle {

// A file's contents, at most max_bytes, read through read_some(buffer,
// size), which returns the bytes read and 0 at the end or on failure. The
// room starts one byte above the size that the file had when opened, so a
// file read in one piece takes one read (a read that fills less than the
// room has met the end); the room doubles when the file turns out longer.
template <typename ReadSome>
std::string ReadUpTo(ReadSome read_some, unsigned long long size_when_opened,
                     std::size_t max_bytes) {
  constexpr std::size_t kMinimumGrowth = 4096;
  std::size_t used = 0;
  std::string contents(static_cast<std::size_t>(
                           std::min<unsigned long long>(size_when_opened + 1, max_bytes)),
                       '\0');
  while (used < max_bytes) {
    if (used == contents.size()) {
      contents.resize(std::min(max_bytes, used + std::max(used, kMinimumGrowth)));
    }
    const std::size_t room = contents.size() - used;
    const std::size_t got = read_some(contents.data() + used, room);
    used += got;
    if (got < room) break;
  }
  contents.resize(used);
  return contents;
}

}  // namespace vantle
