// Holds the write turn of the log file from an open file of its own, as
// another writer would between its tries.
#pragma once

#include "localfiles/platform.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "localfiles/windows_append.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace vantle::testing {

// Takes the turn in its constructor and gives it back in Release or, at the latest, in its
// destructor. The lock is tried once without waiting, so a test must check held() before relying
// on it.
class TurnHolder {
 public:
  explicit TurnHolder(const NativeString& path) {
#ifdef _WIN32
    file_ = CreateFileW(path.c_str(), GENERIC_READ | FILE_APPEND_DATA,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The lock call reads the start of its one-byte range from this structure, and the unlock must
    // name the same range.
    turn_.Offset = windows_append::kWriteLockOffset;
    turn_.OffsetHigh = windows_append::kLockOffsetHigh;
    held_ = file_ != INVALID_HANDLE_VALUE &&
            LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &turn_);
#else
    fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT, 0644);
    // An flock lock belongs to the open file, so it also shuts out another open of the same path
    // within this process.
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
#endif
  }
  ~TurnHolder() { Release(); }
  TurnHolder(const TurnHolder&) = delete;
  TurnHolder& operator=(const TurnHolder&) = delete;
  bool held() const { return held_; }
  // Can be called repeatedly: the handle is reset after closing, so the destructor's later call
  // does nothing.
  void Release() {
#ifdef _WIN32
    if (held_) UnlockFileEx(file_, 0, 1, 0, &turn_);
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
#else
    // Closing the only descriptor also drops the lock.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
#endif
    held_ = false;
  }

 private:
#ifdef _WIN32
  HANDLE file_ = INVALID_HANDLE_VALUE;
  OVERLAPPED turn_{};
#else
  int fd_ = -1;
#endif
  bool held_ = false;
};

}  // namespace vantle::testing
