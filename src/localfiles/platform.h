// The one seam between the study and the operating system: the text form of
// paths, the environment, files and the clock. Nothing outside this header
// and its two sources depends on the system. The study reaches the outside
// only through a Platform, so its logic can be driven by a fake in tests.
// SystemPlatform is the real one; it keeps no state and is built on the
// stack of each call. It is written once per system: platform_posix.cpp and
// platform_windows.cpp.
//
// How an operation of the study says that it failed, here and everywhere
// else: by its return value, in one of these forms.
//  - It makes a value: std::optional of it (std::unique_ptr for an object
//    that it opens), nothing when it failed or found nothing; its comment
//    says which.
//  - It makes no value: bool, true when it did what it was asked.
//  - Its callers act on several ways in which it can end: an enum class of
//    them (with the facts that a message about them needs beside it).
// Not used: an out-parameter beside a success flag, an empty text or a
// sentinel number that means success or failure, exceptions. (A search
// that finds nothing gives npos, as the standard library's searches do; a
// text that means the same empty and absent, such as a member of the
// discovery file, is empty when absent.) The study's own code throws none;
// what the standard library throws (std::bad_alloc) ends the whole call and
// is caught only by the study function (study/stopped_call.h). Operations
// whose failures the caller could not act on (creating folders, writing the
// log) return nothing at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// The path separator that joins the study's folders below LOCALAPPDATA.
#ifdef _WIN32
inline constexpr NativeChar kPathSeparator = L'\\';
#else
inline constexpr NativeChar kPathSeparator = '/';
#endif

// A file opened for appending, as the diagnostic log uses it. Each member
// is one step of an append; the log decides which steps it takes and in
// which order (log_append.h). Closing it (destroying it) releases its turn.
class AppendFile {
 public:
  virtual ~AppendFile() = default;

  enum class Turn {
    kTaken,        // this open file holds the turn now
    kBusy,         // another open file holds it
    kUnavailable,  // this file cannot take a turn (opened without read access on Windows)
  };
  // Tries once, without waiting, to take the file's write turn: an
  // exclusive lock that every writer of the log holds while it looks at the
  // file's end, writes and renames. The system releases it when the file is
  // closed, also when the process dies.
  virtual Turn TryTakeTurn() = 0;
  virtual void ReleaseTurn() = 0;

  // The file's size in bytes; 0 when it cannot be found out.
  virtual uint64_t Size() const = 0;

  // Whether the file is empty or ends with a line feed; also true when its
  // last byte cannot be read.
  virtual bool EndsWithLineFeed() const = 0;

  // Writes bytes at the end of the file and gives how many went in: all of
  // them, or fewer when the disk is full or a write fails.
  virtual std::size_t Append(std::string_view bytes) = 0;

  enum class Rename {
    kRenamed,       // it stands at older_path now
    kGoneFromPath,  // another file, or none, stands at path: nothing was renamed
    kRefused,       // it stands at path still: a folder at older_path, a program that
                    // holds either file open without delete sharing, or no rights
  };
  // Renames this file from path to older_path, replacing the file there,
  // only while this very file (not a newer one) stands at path.
  virtual Rename RenameIfStillAt(const NativeString& path, const NativeString& older_path) = 0;

  // Whether this file has lost its last name (deleted, or replaced by a
  // rename, while it was open here).
  virtual bool LostItsName() const = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The value of LOCALAPPDATA; nothing when the variable is not set.
  virtual std::optional<NativeString> LocalAppData() const = 0;

  // The whole file, opened read-only in binary mode without sharing
  // restriction; of a file longer than max_bytes only its first max_bytes
  // are read. Nothing when it cannot be opened or is not a regular file (a
  // folder, a pipe, a device).
  virtual std::optional<std::string> ReadWholeFile(const NativeString& path,
                                                   std::size_t max_bytes) const = 0;

  // Creates folder and every missing folder above it; failures are ignored.
  // A folder that exists already costs one look at it.
  virtual void CreateFolders(const NativeString& folder) const = 0;

  // Opens path for appending, created when missing, without sharing
  // restriction (others may read, write, rename and delete it meanwhile).
  // Nothing when it cannot be opened or is not a regular file (a folder, a
  // pipe, a device); the open never waits.
  virtual std::unique_ptr<AppendFile> OpenForAppend(const NativeString& path) const = 0;

  // Writes bytes into a new file beside path (ReplacementFileName) and
  // renames it over path, so that a reader finds the old file whole or the
  // new one whole, never a part. The new file is opened without blocking
  // and written only when it is a regular file. False when a step fails;
  // then the new file is removed again and path is left as it was.
  virtual bool ReplaceWholeFile(const NativeString& path, std::string_view bytes) const = 0;


  // Whole seconds since 1970-01-01 00:00:00 UTC.
  virtual int64_t UtcSecondsNow() const = 0;

  // Gives the processor to other threads for about microseconds, without
  // sleeping: the pause between two tries at a file's turn.
  virtual void Pause(int64_t microseconds) const = 0;

  // Whether one write to a file opened by OpenForAppend goes in whole at
  // the file's end, never mixed with another writer's, also without the
  // turn. True on POSIX systems, where an O_APPEND write to a local file
  // is one step; false on Windows, where Wine does not make an append one.
  virtual bool AppendsWritesWhole() const = 0;
};

class SystemPlatform final : public Platform {
 public:
  std::optional<NativeString> LocalAppData() const override;
  std::optional<std::string> ReadWholeFile(const NativeString& path,
                                           std::size_t max_bytes) const override;
  void CreateFolders(const NativeString& folder) const override;
  std::unique_ptr<AppendFile> OpenForAppend(const NativeString& path) const override;
  bool ReplaceWholeFile(const NativeString& path, std::string_view bytes) const override;
  int64_t UtcSecondsNow() const override;
  void Pause(int64_t microseconds) const override;
  bool AppendsWritesWhole() const override;
};

}  // namespace vantle
