// The Windows append to the log file: what the lock that orders the writers
// requires of the handle, and that a writer without it writes nothing. Wine
// accepts a lock on a handle that Windows refuses one on, so the handle's
// granted access is checked itself.
#ifdef _WIN32

#include "localfiles/windows_append.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "localfiles/log_append.h"
#include "support/test_support.h"

namespace vantle::testing {
namespace {

// The access granted to a handle, as the system's object manager keeps it.
ACCESS_MASK GrantedAccess(HANDLE handle) {
  struct BasicInformation {
    ULONG attributes;
    ACCESS_MASK granted_access;
    ULONG handle_count;
    ULONG pointer_count;
    ULONG reserved[10];
  };
  using QueryObject = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  const FARPROC address = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject");
  if (address == nullptr) return 0;
  QueryObject query = nullptr;
  std::memcpy(&query, &address, sizeof query);
  constexpr int kObjectBasicInformation = 0;
  BasicInformation information{};
  ULONG length = 0;
  if (query(handle, kObjectBasicInformation, &information, sizeof information, &length) < 0)
    return 0;
  return information.granted_access;
}

class WindowsAppend : public ::testing::Test {
 protected:
  WindowsAppend() : path_(dir_.Child("log.txt")) {}
  TempDir dir_;
  std::wstring path_;
};

TEST_F(WindowsAppend, TheLogHandleHasTheAccessThatLockFileExRequiresAndStaysAppendOnly) {
  const windows_append::LogHandle handle = windows_append::OpenForAppend(path_);
  ASSERT_NE(handle.file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(handle.lockable);
  const ACCESS_MASK access = GrantedAccess(handle.file);
  // LockFileEx: "The handle must have been created with either the
  // GENERIC_READ or GENERIC_WRITE access right."
  EXPECT_EQ(access & FILE_GENERIC_READ, static_cast<ACCESS_MASK>(FILE_GENERIC_READ))
      << std::hex << access;
  EXPECT_NE(access & FILE_APPEND_DATA, 0u) << std::hex << access;
  // Without FILE_WRITE_DATA every write goes to the end of the file.
  EXPECT_EQ(access & FILE_WRITE_DATA, 0u) << std::hex << access;
  CloseHandle(handle.file);
}

TEST(WindowsAppendOnly, TheFallbackAccessLetsTheSizeAndNameChecksRunAndStaysAppendOnly) {
  // GetFileSizeEx and GetFileInformationByHandleEx need FILE_READ_ATTRIBUTES
  // on Windows (Wine does not ask for it); without it the log never rotates.
  EXPECT_NE(windows_append::kAppendOnlyAccess & FILE_READ_ATTRIBUTES, 0u);
  EXPECT_NE(windows_append::kAppendOnlyAccess & FILE_APPEND_DATA, 0u);
  EXPECT_EQ(windows_append::kAppendOnlyAccess & FILE_WRITE_DATA, 0u);
}

// The turn is a lock of the log handle itself: a writer gets it when no
// other handle holds it, and not while one does. The writer then writes
// nothing: under Wine an append of an unlocked writer can land on another's.
TEST_F(WindowsAppend, TheTurnIsHadWhenFreeAndRefusedWhileAnotherHandleHoldsIt) {
  ASSERT_TRUE(WriteFileBytes(path_, "first\n"));
  const SystemPlatform os;
  {
    std::unique_ptr<AppendFile> file = os.OpenForAppend(path_);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->TryTakeTurn(), AppendFile::Turn::kTaken);
    EXPECT_TRUE(file->EndsWithLineFeed());
    EXPECT_EQ(file->Append("free\n"), 5u);
    file->ReleaseTurn();
  }

  // Another writer holds the turn and does not give it back.
  HANDLE holder = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  OVERLAPPED turn{};
  turn.Offset = windows_append::kWriteLockOffset;
  turn.OffsetHigh = windows_append::kLockOffsetHigh;
  ASSERT_TRUE(
      LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &turn));
  {
    std::unique_ptr<AppendFile> file = os.OpenForAppend(path_);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->TryTakeTurn(), AppendFile::Turn::kBusy);
    LogMemory memory;
    AppendToLog(os, {path_, path_ + L".1", 1u << 20}, memory, "busy\n");
    EXPECT_EQ(memory.kept, "busy\n");
  }
  UnlockFileEx(holder, 0, 1, 0, &turn);
  CloseHandle(holder);
  EXPECT_EQ(ReadFileBytes(path_).value_or(""), "first\nfree\n") << "nothing written unlocked";
}

// The last byte is read through the append handle (it has read access).
TEST_F(WindowsAppend, TheLastByteOfTheFileIsSeen) {
  ASSERT_TRUE(WriteFileBytes(path_, "cut"));
  const SystemPlatform os;
  std::unique_ptr<AppendFile> file = os.OpenForAppend(path_);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->EndsWithLineFeed());
  EXPECT_EQ(file->Size(), 3u);
}

// Another process can rename the log (a writer moving it aside at its size
// limit does) only while every handle of it shares deletion. The first
// rename shows that a handle without FILE_SHARE_DELETE blocks it here too,
// so that the second shows the log's own handle does not.
TEST_F(WindowsAppend, TheLogHandleLetsAnotherProcessRenameTheFile) {
  ASSERT_TRUE(WriteFileBytes(path_, "first\n"));
  const std::wstring moved = dir_.Child("log.txt.1");
  HANDLE strict = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(strict, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(MoveFileExW(path_.c_str(), moved.c_str(), MOVEFILE_REPLACE_EXISTING))
      << "a handle without FILE_SHARE_DELETE blocks the rename";
  CloseHandle(strict);

  const windows_append::LogHandle handle = windows_append::OpenForAppend(path_);
  ASSERT_NE(handle.file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(MoveFileExW(path_.c_str(), moved.c_str(), MOVEFILE_REPLACE_EXISTING))
      << GetLastError();
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(handle.file, "second\n", 7, &written, nullptr));
  CloseHandle(handle.file);
  EXPECT_EQ(ReadFileBytes(moved).value_or(""), "first\nsecond\n")
      << "a writer that holds the file goes on writing to it under its new name";
}

TEST_F(WindowsAppend, OnlyADiskFileIsOpened) {
  const windows_append::LogHandle handle = windows_append::OpenForAppend(L"NUL");
  EXPECT_EQ(handle.file, INVALID_HANDLE_VALUE);
}

}  // namespace
}  // namespace vantle::testing

#endif
