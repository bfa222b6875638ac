#include "localfiles/platform.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "localfiles/windows_append.h"
#else
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantle {

namespace {

// Reads a file into *contents, at most max_bytes, through read_some(buffer,
// size), which returns the bytes read and 0 at the end or on failure. The
// room starts one byte above the size that the file had when opened, so a
// file read in one piece takes one read (a read that fills less than the
// room has met the end); the room doubles when the file turns out longer.
template <typename ReadSome>
void ReadUpTo(ReadSome read_some, unsigned long long size_when_opened, std::size_t max_bytes,
              std::string* contents) {
  constexpr std::size_t kMinimumGrowth = 4096;
  std::size_t used = 0;
  contents->resize(
      static_cast<std::size_t>(std::min<unsigned long long>(size_when_opened + 1, max_bytes)));
  while (used < max_bytes) {
    if (used == contents->size()) {
      contents->resize(std::min(max_bytes, used + std::max(used, kMinimumGrowth)));
    }
    const std::size_t room = contents->size() - used;
    const std::size_t got = read_some(contents->data() + used, room);
    used += got;
    if (got < room) break;
  }
  contents->resize(used);
}

// Whether bytes more would take a file of size bytes past limit; an empty
// file takes any append whole.
bool WouldPassLimit(uint64_t size, std::size_t bytes, uint64_t limit) {
  return size > 0 && bytes > limit - std::min(size, limit);
}

// How often an append is written at most: once, and again at path while it
// went into a file that lost its last name.
constexpr int kAppendAttempts = 3;

}  // namespace

void SystemPlatform::CreateFolders(const NativeString& folder) const {
  if (folder.empty()) return;
    // The folder exists on every call but the first: one look.
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
#else
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
#endif
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(folder), error);
}

int64_t SystemPlatform::UtcSecondsNow() const { return static_cast<int64_t>(std::time(nullptr)); }

#ifdef _WIN32

namespace {

// Gives file when it is a disk file; otherwise it is closed and the result is
// INVALID_HANDLE_VALUE (a pipe, a console or a device such as NUL is never
// read or written). INVALID_HANDLE_VALUE stays as it is.
HANDLE KeepIfDiskFile(HANDLE file) {
  if (file != INVALID_HANDLE_VALUE && GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

}  // namespace

std::optional<NativeString> SystemPlatform::LocalAppData() const {
  const wchar_t* name = L"LOCALAPPDATA";
  // A value longer than the room gives the size it needs (with its NUL),
  // and the value may grow in between: try again then.
  NativeString value(MAX_PATH, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD written =
        GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (written == 0) {
      // 0 means either unset or set to the empty text.
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return NativeString();
    }
    if (written < value.size()) {
      value.resize(written);
      return value;
    }
    value.resize(written);  // written is the size needed, with the NUL
  }
}

bool SystemPlatform::ReadWholeFile(const NativeString& path, std::size_t max_bytes,
                                   std::string* contents) const {
  contents->clear();
  // Every sharing flag, so that the app may write, rename or delete the file
  // while it is open here.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  file = KeepIfDiskFile(file);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0) size.QuadPart = 0;
  const auto read_some = [file](char* buffer, std::size_t length) -> std::size_t {
    DWORD got = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
    if (!ReadFile(file, buffer, asked, &got, nullptr)) return 0;
    return got;
  };
  try {
    ReadUpTo(read_some, static_cast<unsigned long long>(size.QuadPart), max_bytes, contents);
  } catch (...) {
    CloseHandle(file);  // growing the contents may throw: the file is never left open
    throw;
  }
  CloseHandle(file);
  return true;
}

namespace windows_append {

LogHandle OpenForAppend(const std::wstring& path) {
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  LogHandle handle;
  handle.file = CreateFileW(path.c_str(), GENERIC_READ | FILE_APPEND_DATA, kShare, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  handle.lockable = handle.file != INVALID_HANDLE_VALUE;
  if (handle.file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    handle.file = CreateFileW(path.c_str(), kAppendOnlyAccess, kShare, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  handle.file = KeepIfDiskFile(handle.file);
  if (handle.file == INVALID_HANDLE_VALUE) handle = LogHandle{};
  return handle;
}

namespace {

long long MicrosecondsSince(const LARGE_INTEGER& start, const LARGE_INTEGER& frequency) {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return (now.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart;
}

}  // namespace

WriteOutcome WriteLine(const LogHandle& handle, std::string_view bytes) {
  // Appends by several processes must not overwrite each other. Windows
  // makes an append-only write atomic by itself, but not every
  // implementation of the API does (Wine seeks to the end, then writes), so
  // the writers also take turns. A line is written in microseconds, so a
  // few attempts with short pauses between them (2 ms in all, yielding the
  // processor meanwhile) find the turn free; the chart thread never waits
  // longer.
  WriteOutcome outcome;
  OVERLAPPED turn{};
  turn.Offset = kWriteLockOffset;
  turn.OffsetHigh = kLockOffsetHigh;
  if (handle.lockable) {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    const long long pause = kLockWaitMicroseconds / (kLockAttempts - 1);
    for (int attempt = 1; attempt <= kLockAttempts; ++attempt) {
      ++outcome.lock_attempts;
      outcome.locked = LockFileEx(handle.file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                                  0, 1, 0, &turn) != 0;
      if (outcome.locked || attempt == kLockAttempts) break;
      // The pauses between the attempts add up to kLockWaitMicroseconds.
      LARGE_INTEGER start{};
      QueryPerformanceCounter(&start);
      while (MicrosecondsSince(start, frequency) < pause) SwitchToThread();
    }
  }
  DWORD written = 0;
  // A log line is far below 4 GiB; a longer text is cut at that size.
  const DWORD length = bytes.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(bytes.size());
  WriteFile(handle.file, bytes.data(), length, &written, nullptr);
  if (outcome.locked) UnlockFileEx(handle.file, 0, 1, 0, &turn);
  return outcome;
}

}  // namespace windows_append

namespace windows_append {

namespace {

// Whether file and the file at path are one file: the same volume and file
// index. The look at path asks for the attributes only and shares
// everything, so it is in nobody's way.
bool StandsAtPath(HANDLE file, const std::wstring& path) {
  HANDLE current = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (current == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION held{}, found{};
  const bool same =
      GetFileInformationByHandle(file, &held) && GetFileInformationByHandle(current, &found) &&
      held.dwVolumeSerialNumber == found.dwVolumeSerialNumber &&
      held.nFileIndexHigh == found.nFileIndexHigh && held.nFileIndexLow == found.nFileIndexLow;
  CloseHandle(current);
  return same;
}

}  // namespace

bool RenameIfStillAtPath(const LogHandle& handle, const std::wstring& path,
                         const std::wstring& older_path) {
  if (!handle.lockable) return false;
  OVERLAPPED rename_turn{};
  rename_turn.Offset = kRenameLockOffset;
  rename_turn.OffsetHigh = kLockOffsetHigh;
  if (!LockFileEx(handle.file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                  &rename_turn)) {
    return false;
  }
  // Every open of the log shares deletion, so the rename is not refused for
  // a handle that a writer holds. It is refused while another program holds
  // the file open without FILE_SHARE_DELETE, and can be while the older file
  // is open anywhere; then the file grows on and the next append that finds
  // it too long tries again.
  const bool renamed = StandsAtPath(handle.file, path) &&
                       MoveFileExW(path.c_str(), older_path.c_str(), MOVEFILE_REPLACE_EXISTING);
  UnlockFileEx(handle.file, 0, 1, 0, &rename_turn);
  return renamed;
}

bool LostItsName(HANDLE file) {
  FILE_STANDARD_INFO info{};
  return GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info) &&
         (info.DeletePending || info.NumberOfLinks == 0);
}

}  // namespace windows_append

bool SystemPlatform::AppendToFile(const NativeString& path, std::string_view bytes,
                                  const NativeString& older_path, uint64_t size_limit) const {
  windows_append::LogHandle handle = windows_append::OpenForAppend(path);
  if (handle.file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(handle.file, &size) &&
      WouldPassLimit(static_cast<uint64_t>(size.QuadPart), bytes.size(), size_limit)) {
    windows_append::RenameIfStillAtPath(handle, path, older_path);
    CloseHandle(handle.file);
    handle = windows_append::OpenForAppend(path);
    if (handle.file == INVALID_HANDLE_VALUE) return false;
  }
  for (int attempt = 1;; ++attempt) {
    windows_append::WriteLine(handle, bytes);
    const bool nameless = windows_append::LostItsName(handle.file);
    CloseHandle(handle.file);
    if (!nameless || attempt == kAppendAttempts) return true;
    handle = windows_append::OpenForAppend(path);
    if (handle.file == INVALID_HANDLE_VALUE) return false;
  }
}

bool SystemPlatform::ReplaceWholeFile(const NativeString& path, std::string_view bytes) const {
  const NativeString replacement =
      ReplacementFileName(path, GetCurrentProcessId(), GetCurrentThreadId());
  // Shared with nobody while it is written: no one may see the new file
  // before it is whole.
  HANDLE file = CreateFileW(replacement.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  file = KeepIfDiskFile(file);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool whole = bytes.size() <= 0xFFFFFFFFu &&
               WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size();
  if (!CloseHandle(file)) whole = false;
  // Both names lie in one folder, so the move is a rename that replaces the
  // old file in one step. It fails when path is a folder or read-only, and
  // while another process has the old file open without FILE_SHARE_DELETE;
  // then the new file goes and the caller writes again at its next change.
  if (!whole || !MoveFileExW(replacement.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(replacement.c_str());
    return false;
  }
  return true;
}

bool SystemPlatform::RemoveFile(const NativeString& path) const {
  if (DeleteFileW(path.c_str())) return true;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

#else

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

// Writes all of bytes, again after an interrupted or partial write; false
// when a write fails first.
bool WriteWhole(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t wrote = ::write(fd, data, left);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    left -= static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

std::optional<NativeString> SystemPlatform::LocalAppData() const {
  const char* text = std::getenv("LOCALAPPDATA");
  if (text == nullptr) return std::nullopt;
  return NativeString(text);
}

bool SystemPlatform::ReadWholeFile(const NativeString& path, std::size_t max_bytes,
                                   std::string* contents) const {
  contents->clear();
  struct stat info {};
  const int fd = OpenRegularFile(path.c_str(), O_RDONLY, &info);
  if (fd < 0) return false;
  const auto read_some = [fd](char* buffer, std::size_t length) -> std::size_t {
    for (;;) {
      const ssize_t got = ::read(fd, buffer, length);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return 0;
    }
  };
  try {
    ReadUpTo(read_some, info.st_size > 0 ? static_cast<unsigned long long>(info.st_size) : 0,
             max_bytes, contents);
  } catch (...) {
    ::close(fd);  // growing the contents may throw: the file is never left open
    throw;
  }
  ::close(fd);
  return true;
}

namespace {

// Renames the file that fd holds (its status as measured in info) from path
// to older_path, unless another writer is renaming it (the exclusive flock
// is tried without waiting) or it no longer stands at path (another writer
// renamed it first). Only a writer that holds the lock of the very file at
// path renames, so two writers never both rename: the second would move a
// new file over the first one's older file and lose its lines.
void RenameIfStillAtPath(int fd, const struct stat& info, const char* path,
                         const char* older_path) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return;
  struct stat current {};
  if (::stat(path, &current) == 0 && current.st_dev == info.st_dev &&
      current.st_ino == info.st_ino) {
    ::rename(path, older_path);
  }
  ::flock(fd, LOCK_UN);
}

}  // namespace

bool SystemPlatform::AppendToFile(const NativeString& path, std::string_view bytes,
                                  const NativeString& older_path, uint64_t size_limit) const {
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT;
  struct stat info {};
  int fd = OpenRegularFile(path.c_str(), kFlags, &info);
  if (fd < 0) return false;
  if (WouldPassLimit(static_cast<uint64_t>(info.st_size), bytes.size(), size_limit)) {
    RenameIfStillAtPath(fd, info, path.c_str(), older_path.c_str());
    ::close(fd);
    fd = OpenRegularFile(path.c_str(), kFlags, &info);
    if (fd < 0) return false;
  }
  for (int attempt = 1;; ++attempt) {
    WriteWhole(fd, bytes);  // a failed write is dropped like the line
    const bool nameless = ::fstat(fd, &info) == 0 && info.st_nlink == 0;
    ::close(fd);
    if (!nameless || attempt == kAppendAttempts) return true;
    fd = OpenRegularFile(path.c_str(), kFlags, &info);
    if (fd < 0) return false;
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
  const bool whole = WriteWhole(fd, bytes);
  const bool closed = ::close(fd) == 0;
  // rename replaces the old file in one step (both names lie in one folder).
  if (!whole || !closed || ::rename(replacement.c_str(), path.c_str()) != 0) {
    ::unlink(replacement.c_str());
    return false;
  }
  return true;
}

bool SystemPlatform::RemoveFile(const NativeString& path) const {
  // ENOTDIR: a file stands where a folder of the path would be, so there
  // is no file at path.
  return ::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR;
}

#endif

}  // namespace vantle
