// Whole writes to a file descriptor.
#pragma once

#include <cerrno>
#include <string_view>
#include <unistd.h>

namespace vantle::refapp {

// Writes every byte, going on after short writes and interruptions.
inline bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace vantle::refapp
