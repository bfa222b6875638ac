// SystemPlatform on POSIX systems: byte paths, files opened without
// blocking and kept only when regular, and the log's write turn as flock.
#ifndef _WIN32

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "localfiles/paths.h"
#include "localfiles/platform.h"
#include "localfiles/platform_read.h"

namespace vantle {

namespace {

// Opens path with flags (O_CLOEXEC and O_NONBLOCK added, mode 0644 for a new
// file) and keeps it only when it is a regular file, whose status goes into
// *info; -1 otherwise. O_NONBLOCK: a pipe in the file's place must not make
// the open wait for the other end; the type check then turns it away.
int OpenRegularFile(const char* path, int flags, struct stat* info) {
  const int fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return -1;
  if (::fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Writes bytes, again after an interrupted or partial write, until all went
// in or a write fails; gives how many went in.
std::size_t WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  return done;
}

// The log file as a descriptor opened with O_APPEND, so that every write
// goes to the end of the file.
class PosixAppendFile final : public AppendFile {
 public:
  PosixAppendFile(int fd, bool readable) : fd_(fd), readable_(readable) {}
  ~PosixAppendFile() override { ::close(fd_); }
  PosixAppendFile(const PosixAppendFile&) = delete;
  PosixAppendFile& operator=(const PosixAppendFile&) = delete;

  Turn TryTakeTurn() override {
    // flock belongs to this open file, so threads of one process take turns too.
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return Turn::kTaken;
    return errno == EWOULDBLOCK || errno == EINTR ? Turn::kBusy : Turn::kUnavailable;
  }

  void ReleaseTurn() override { ::flock(fd_, LOCK_UN); }

  uint64_t Size() const override {
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || info.st_size < 0) return 0;
    return static_cast<uint64_t>(info.st_size);
  }

  bool EndsWithLineFeed() const override {
    const uint64_t size = Size();
    if (!readable_ || size == 0) return true;
    char last = '\n';
    if (::pread(fd_, &last, 1, static_cast<off_t>(size - 1)) != 1) return true;
    return last == '\n';
  }

  std::size_t Append(std::string_view bytes) override { return WriteAll(fd_, bytes); }

  Rename RenameIfStillAt(const NativeString& path, const NativeString& older_path) override {
    struct stat held {};
    struct stat current {};
    if (::fstat(fd_, &held) != 0 || ::stat(path.c_str(), &current) != 0 ||
        current.st_dev != held.st_dev || current.st_ino != held.st_ino) {
      return Rename::kGoneFromPath;
    }
    return ::rename(path.c_str(), older_path.c_str()) == 0 ? Rename::kRenamed : Rename::kRefused;
  }

  bool LostItsName() const override {
    struct stat info {};
    return ::fstat(fd_, &info) == 0 && info.st_nlink == 0;
  }

 private:
  int fd_;
  bool readable_;  // opened for reading too, so that its last byte can be read
};

}  // namespace

std::optional<NativeString> SystemPlatform::LocalAppData() const {
  const char* text = std::getenv("LOCALAPPDATA");
  if (text == nullptr) return std::nullopt;
  return NativeString(text);
}

std::optional<std::string> SystemPlatform::ReadWholeFile(const NativeString& path,
                                                         std::size_t max_bytes) const {
  struct stat info {};
  const int fd = OpenRegularFile(path.c_str(), O_RDONLY, &info);
  if (fd < 0) return std::nullopt;
  const auto read_some = [fd](char* buffer, std::size_t length) -> std::size_t {
    for (;;) {
      const ssize_t got = ::read(fd, buffer, length);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return 0;
    }
  };
  std::string contents;
  try {
    contents =
        ReadUpTo(read_some, info.st_size > 0 ? static_cast<unsigned long long>(info.st_size) : 0,
                 max_bytes);
  } catch (...) {
    ::close(fd);  // growing the contents may throw: the file is never left open
    throw;
  }
  ::close(fd);
  return contents;
}

void SystemPlatform::CreateFolders(const NativeString& folder) const {
  if (folder.empty()) return;
  // The folder exists on every call but the first: one look.
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(folder), error);
}

std::unique_ptr<AppendFile> SystemPlatform::OpenForAppend(const NativeString& path) const {
  struct stat info {};
  bool readable = true;
  int fd = OpenRegularFile(path.c_str(), O_RDWR | O_APPEND | O_CREAT, &info);
  if (fd < 0 && errno == EACCES) {
    // A log that may be written but not read: appended to all the same.
    readable = false;
    fd = OpenRegularFile(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, &info);
  }
  if (fd < 0) return nullptr;
  try {
    return std::make_unique<PosixAppendFile>(fd, readable);
  } catch (...) {
    ::close(fd);  // running out of memory leaves no file open
    throw;
  }
}

bool SystemPlatform::ReplaceWholeFile(const NativeString& path, std::string_view bytes) const {
  const NativeString replacement = ReplacementFileName(path, static_cast<uint64_t>(::getpid()),
                                                       static_cast<uint64_t>(::pthread_self()));
  // O_NOFOLLOW: a link in the new file's place is not followed.
  struct stat info {};
  const int fd =
      OpenRegularFile(replacement.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, &info);
  if (fd < 0) return false;
  const bool whole = WriteAll(fd, bytes) == bytes.size();
  const bool closed = ::close(fd) == 0;
  // rename replaces the old file in one step (both names lie in one folder).
  if (!whole || !closed || ::rename(replacement.c_str(), path.c_str()) != 0) {
    ::unlink(replacement.c_str());
    return false;
  }
  return true;
}

int64_t SystemPlatform::UtcSecondsNow() const { return static_cast<int64_t>(std::time(nullptr)); }

void SystemPlatform::Pause(int64_t microseconds) const {
  const auto now = [] {
    timespec time{};
    ::clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<int64_t>(time.tv_sec) * 1000000 + time.tv_nsec / 1000;
  };
  const int64_t start = now();
  while (now() - start < microseconds) ::sched_yield();
}

bool SystemPlatform::AppendsWritesWhole() const { return true; }

}  // namespace vantle

#endif
