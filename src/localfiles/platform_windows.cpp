// SystemPlatform on Windows: wide paths and environment values, files
// opened with every sharing flag, and the log's write turn as a byte-range
// lock.
#ifdef _WIN32

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "localfiles/paths.h"
#include "localfiles/platform.h"
#include "localfiles/platform_read.h"
#include "localfiles/windows_append.h"

namespace vantle {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

// Whether file and the file at path are one file: the same volume and file
// index. The look at path asks for the attributes only and shares
// everything, so it is in nobody's way.
bool StandsAtPath(HANDLE file, const std::wstring& path) {
  HANDLE current = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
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

// The log file as a handle opened for appending only (no FILE_WRITE_DATA),
// so that every write goes to the end of the file.
class WindowsAppendFile final : public AppendFile {
 public:
  explicit WindowsAppendFile(windows_append::LogHandle handle) : handle_(handle) {
    turn_.Offset = windows_append::kWriteLockOffset;
    turn_.OffsetHigh = windows_append::kLockOffsetHigh;
  }
  ~WindowsAppendFile() override { CloseHandle(handle_.file); }
  WindowsAppendFile(const WindowsAppendFile&) = delete;
  WindowsAppendFile& operator=(const WindowsAppendFile&) = delete;

  Turn TryTakeTurn() override {
    if (!handle_.lockable) return Turn::kUnavailable;
    return LockFileEx(handle_.file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                      &turn_)
               ? Turn::kTaken
               : Turn::kBusy;
  }

  void ReleaseTurn() override { UnlockFileEx(handle_.file, 0, 1, 0, &turn_); }

  uint64_t Size() const override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_.file, &size) || size.QuadPart < 0) return 0;
    return static_cast<uint64_t>(size.QuadPart);
  }

  bool EndsWithLineFeed() const override {
    const uint64_t size = Size();
    if (!handle_.lockable || size == 0) return true;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>((size - 1) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>((size - 1) >> 32);
    char last = '\n';
    DWORD got = 0;
    if (!ReadFile(handle_.file, &last, 1, &got, &at) || got != 1) return true;
    return last == '\n';
  }

  std::size_t Append(std::string_view bytes) override {
    // A log line is far below 4 GiB; a longer text is cut at that size.
    const DWORD length =
        bytes.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(bytes.size());
    DWORD written = 0;  // what went in, also when the write fails part way
    WriteFile(handle_.file, bytes.data(), length, &written, nullptr);
    return written;
  }

  Rename RenameIfStillAt(const NativeString& path, const NativeString& older_path) override {
    if (!StandsAtPath(handle_.file, path)) return Rename::kGoneFromPath;
    // Every open of the log shares deletion, so the rename is not refused
    // for a handle that a writer holds. It is refused while another program
    // holds the file open without FILE_SHARE_DELETE, and can be while the
    // older file is open anywhere.
    return MoveFileExW(path.c_str(), older_path.c_str(), MOVEFILE_REPLACE_EXISTING)
               ? Rename::kRenamed
               : Rename::kRefused;
  }

  bool LostItsName() const override {
    FILE_STANDARD_INFO info{};
    return GetFileInformationByHandleEx(handle_.file, FileStandardInfo, &info, sizeof info) &&
           (info.DeletePending || info.NumberOfLinks == 0);
  }

 private:
  windows_append::LogHandle handle_;
  OVERLAPPED turn_{};
};

long long MicrosecondsSince(const LARGE_INTEGER& start, const LARGE_INTEGER& frequency) {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return (now.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart;
}

}  // namespace

namespace windows_append {

LogHandle OpenForAppend(const std::wstring& path) {
  LogHandle handle;
  handle.file = CreateFileW(path.c_str(), GENERIC_READ | FILE_APPEND_DATA, kShareAll, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  handle.lockable = handle.file != INVALID_HANDLE_VALUE;
  if (handle.file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    handle.file = CreateFileW(path.c_str(), kAppendOnlyAccess, kShareAll, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  handle.file = KeepIfDiskFile(handle.file);
  if (handle.file == INVALID_HANDLE_VALUE) handle = LogHandle{};
  return handle;
}

}  // namespace windows_append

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

std::optional<std::string> SystemPlatform::ReadWholeFile(const NativeString& path,
                                                         std::size_t max_bytes) const {
  // Every sharing flag, so that the app may write, rename or delete the file
  // while it is open here.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  file = KeepIfDiskFile(file);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0) size.QuadPart = 0;
  const auto read_some = [file](char* buffer, std::size_t length) -> std::size_t {
    DWORD got = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
    if (!ReadFile(file, buffer, asked, &got, nullptr)) return 0;
    return got;
  };
  std::string contents;
  try {
    contents = ReadUpTo(read_some, static_cast<unsigned long long>(size.QuadPart), max_bytes);
  } catch (...) {
    CloseHandle(file);  // growing the contents may throw: the file is never left open
    throw;
  }
  CloseHandle(file);
  return contents;
}

void SystemPlatform::CreateFolders(const NativeString& folder) const {
  if (folder.empty()) return;
  // The folder exists on every call but the first: one look.
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(folder), error);
}

std::unique_ptr<AppendFile> SystemPlatform::OpenForAppend(const NativeString& path) const {
  const windows_append::LogHandle handle = windows_append::OpenForAppend(path);
  if (handle.file == INVALID_HANDLE_VALUE) return nullptr;
  try {
    return std::make_unique<WindowsAppendFile>(handle);
  } catch (...) {
    CloseHandle(handle.file);  // running out of memory leaves no file open
    throw;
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

int64_t SystemPlatform::UtcSecondsNow() const { return static_cast<int64_t>(std::time(nullptr)); }

void SystemPlatform::Pause(int64_t microseconds) const {
  LARGE_INTEGER frequency{};
  LARGE_INTEGER start{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  while (MicrosecondsSince(start, frequency) < microseconds) SwitchToThread();
}

bool SystemPlatform::AppendsWritesWhole() const { return false; }

}  // namespace vantle

#endif
