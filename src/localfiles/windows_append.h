// The Windows append to the diagnostic log, in the steps that
// SystemPlatform::AppendToFile takes, apart so that tests can look at the
// handle, the locks and the rename.
#pragma once

#ifdef _WIN32

#include <string>
#include <string_view>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace vantle::windows_append {

// The lock is tried at most this many times per line, with pauses between
// the attempts that add up to kLockWaitMicroseconds; with the attempts
// themselves (a microsecond each on Windows) a line waits at most 2 ms.
inline constexpr int kLockAttempts = 64;
inline constexpr long long kLockWaitMicroseconds = 1890;

// The two locks of one byte each, far beyond any real end of file (so they
// block no reader and no writer): the writers' turn to write, and the turn
// to rename the file.
inline constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
inline constexpr DWORD kWriteLockOffset = 0;
inline constexpr DWORD kRenameLockOffset = 1;

// The access of a log that refuses read access: appending, and reading the
// attributes that the size and the name checks (GetFileSizeEx,
// GetFileInformationByHandleEx) require; still without FILE_WRITE_DATA.
inline constexpr DWORD kAppendOnlyAccess = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES;

struct LogHandle {
  HANDLE file = INVALID_HANDLE_VALUE;
  bool lockable = false;  // opened with read access, which LockFileEx requires
};

// Opens path for appending, created when missing, shared for reading,
// writing and deletion. The access is GENERIC_READ with FILE_APPEND_DATA:
// LockFileEx needs a handle with GENERIC_READ or GENERIC_WRITE, and without
// FILE_WRITE_DATA every write goes to the end of the file. A file that
// refuses read access is opened for appending alone (and written without
// the lock) with kAppendOnlyAccess. Anything but a disk file (a pipe, a device) is closed again.
// file is INVALID_HANDLE_VALUE when nothing was opened.
LogHandle OpenForAppend(const std::wstring& path);

struct WriteOutcome {
  bool locked = false;
  int lock_attempts = 0;
};

// Writes bytes with one write, taking turns with other writers through the
// exclusive write lock. The lock is tried without blocking, a few times
// within a bounded time; a writer that does not get it writes anyway rather
// than drop its line. Does not close the handle.
WriteOutcome WriteLine(const LogHandle& handle, std::string_view bytes);

// Renames the file that handle holds from path to older_path (replacing the
// file there), only while it still stands at path and only with the rename
// lock, which is tried once without waiting: of several writers that found
// the file too long, one renames it, and a writer that comes late never
// moves the next file over the older one. False when nothing was renamed.
bool RenameIfStillAtPath(const LogHandle& handle, const std::wstring& path,
                         const std::wstring& older_path);

// Whether the file that file holds has lost its last name (deleted, or
// replaced by a rename while it was open).
bool LostItsName(HANDLE file);

}  // namespace vantle::windows_append

#endif
