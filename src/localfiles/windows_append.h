// The Windows form of the log's append file (AppendFile), apart so that
// tests can look at the handle and its lock.
#pragma once

#ifdef _WIN32

#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace vantle::windows_append {

// The write turn: a lock of one byte far beyond any real end of file, so
// that it blocks no reader and no writer of the file's bytes.
inline constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
inline constexpr DWORD kWriteLockOffset = 0;

// The access of a log that refuses read access: appending, and reading the
// attributes that the size and the name checks (GetFileSizeEx,
// GetFileInformationByHandleEx) require; still without FILE_WRITE_DATA.
inline constexpr DWORD kAppendOnlyAccess = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES;

struct LogHandle {
  HANDLE file = INVALID_HANDLE_VALUE;
  bool lockable = false;  // opened with read access, which LockFileEx and ReadFile require
};

// Opens path for appending, created when missing, shared for reading,
// writing and deletion. The access is GENERIC_READ with FILE_APPEND_DATA:
// LockFileEx needs a handle with GENERIC_READ or GENERIC_WRITE, and without
// FILE_WRITE_DATA every write goes to the end of the file. A file that
// refuses read access is opened for appending alone with kAppendOnlyAccess
// (it takes no turn then). Anything but a disk file (a pipe, a device) is
// closed again. file is INVALID_HANDLE_VALUE when nothing was opened.
LogHandle OpenForAppend(const std::wstring& path);

}  // namespace vantle::windows_append

#endif
