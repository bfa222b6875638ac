// The one seam between the study and the operating system: the environment,
// files and the clock. The study reaches the outside only through a
// Platform, so its logic can be driven by a fake in tests. SystemPlatform is
// the real one; it keeps no state and is built on the stack of each call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "payload/inline_buffer.h"

namespace vantle {

// A path or environment value in the file system's own text form: wide text
// on Windows (so a user folder with any characters works), bytes elsewhere.
#ifdef _WIN32
using NativeString = std::wstring;
#define VANTLE_NATIVE(text) L##text
#else
using NativeString = std::string;
#define VANTLE_NATIVE(text) text
#endif

using NativeChar = NativeString::value_type;
using NativeView = std::basic_string_view<NativeChar>;

// A path or environment value in place: room for the usual folders below
// LOCALAPPDATA without an allocation, on the heap beyond.
using NativePath = InlineBuffer<NativeChar, 320>;

// A file's bytes in place: room for the discovery file as the app writes it
// (a few hundred bytes), on the heap beyond.
using FileBytes = InlineBuffer<char, 2048>;

// The path separator that joins the study's folders below LOCALAPPDATA.
#ifdef _WIN32
inline constexpr NativeString::value_type kPathSeparator = L'\\';
#else
inline constexpr NativeString::value_type kPathSeparator = '/';
#endif

// Paths are handed over NUL-terminated, in the file system's text form.
class Platform {
 public:
  virtual ~Platform() = default;

  // Stores the value of LOCALAPPDATA in *value and returns true; false when
  // the variable is not set.
  virtual bool LocalAppData(NativePath* value) const = 0;

  // Replaces *contents with the whole file, opened read-only in binary mode
  // without sharing restriction; of a file longer than max_bytes only its
  // first max_bytes are read. False when it cannot be opened or is not a
  // regular file (a folder, a pipe, a device).
  virtual bool ReadWholeFile(const NativeChar* path, std::size_t max_bytes,
                             FileBytes* contents) const = 0;

  // Creates folder and every missing folder above it; failures are ignored.
  // A folder that exists already costs one look at it.
  virtual void CreateFolders(const NativeChar* folder) const = 0;

  // Opens path for appending (created when missing) without sharing
  // restriction, writes bytes with one write and closes it. False when the
  // file could not be opened or is not a regular file (a folder, a pipe, a
  // device); the open never waits.
  virtual bool AppendToFile(const NativeChar* path, std::string_view bytes) const = 0;

  // Writes bytes into a new file beside path and renames it over path, so
  // that a reader finds the old file whole or the new one whole, never a
  // part. The new file is opened without blocking and written only when it
  // is a regular file. False when a step fails; then the new file is
  // removed again and path is left as it was.
  virtual bool ReplaceWholeFile(const NativeChar* path, std::string_view bytes) const = 0;

  // Removes the file at path. False when it could not be removed (also when
  // there is none).
  virtual bool RemoveFile(const NativeChar* path) const = 0;

  // Whole seconds since 1970-01-01 00:00:00 UTC.
  virtual int64_t UtcSecondsNow() const = 0;

  // The same operations for a caller that holds the path as a string (an
  // implementation brings them into its scope with a using-declaration).
  bool ReadWholeFile(const NativeString& path, std::size_t max_bytes, std::string* contents) const;
  void CreateFolders(const NativeString& folder) const { CreateFolders(folder.c_str()); }
  bool AppendToFile(const NativeString& path, std::string_view bytes) const {
    return AppendToFile(path.c_str(), bytes);
  }
  bool ReplaceWholeFile(const NativeString& path, std::string_view bytes) const {
    return ReplaceWholeFile(path.c_str(), bytes);
  }
  bool RemoveFile(const NativeString& path) const { return RemoveFile(path.c_str()); }
};

class SystemPlatform final : public Platform {
 public:
  using Platform::AppendToFile;
  using Platform::CreateFolders;
  using Platform::ReadWholeFile;
  using Platform::RemoveFile;
  using Platform::ReplaceWholeFile;
  bool LocalAppData(NativePath* value) const override;
  bool ReadWholeFile(const NativeChar* path, std::size_t max_bytes,
                     FileBytes* contents) const override;
  void CreateFolders(const NativeChar* folder) const override;
  bool AppendToFile(const NativeChar* path, std::string_view bytes) const override;
  bool ReplaceWholeFile(const NativeChar* path, std::string_view bytes) const override;
  bool RemoveFile(const NativeChar* path) const override;
  int64_t UtcSecondsNow() const override;
};

// Appends value in decimal digits to *text.
void AppendDecimal(NativePath* text, uint64_t value);

// The name of the new file that ReplaceWholeFile writes beside path: path with
// ".<process id>-<thread id>.tmp" added, so that writers in several
// processes and on several threads never share one.
NativeString ReplacementFileName(const NativeString& path, uint64_t process_id, uint64_t thread_id);
// The same name written into *name, in place for usual paths.
void WriteReplacementFileName(NativeView path, uint64_t process_id, uint64_t thread_id,
                              NativePath* name);

// The length of the folder part of path: everything before the file name,
// with the separators that end it removed ('\\' and '/' both count).
std::size_t FolderLength(NativeView path) noexcept;
inline NativeString FolderOf(const NativeString& path) {
  return path.substr(0, FolderLength(path));
}

}  // namespace vantle
