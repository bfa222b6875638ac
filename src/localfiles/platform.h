// The one seam between the study and the operating system: the environment,
// files and the clock. The study reaches the outside only through a
// Platform, so its logic can be driven by a fake in tests. SystemPlatform is
// the real one; it keeps no state and is built on the stack of each call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "localfiles/paths.h"

namespace vantle {

class Platform {
 public:
  virtual ~Platform() = default;

  // The value of LOCALAPPDATA; nothing when the variable is not set.
  virtual std::optional<NativeString> LocalAppData() const = 0;

  // Replaces *contents with the whole file, opened read-only in binary mode
  // without sharing restriction; of a file longer than max_bytes only its
  // first max_bytes are read. False when it cannot be opened or is not a
  // regular file (a folder, a pipe, a device).
  virtual bool ReadWholeFile(const NativeString& path, std::size_t max_bytes,
                             std::string* contents) const = 0;

  // Creates folder and every missing folder above it; failures are ignored.
  // A folder that exists already costs one look at it.
  virtual void CreateFolders(const NativeString& folder) const = 0;

  // Opens path for appending (created when missing) without sharing
  // restriction, writes bytes with one write and closes it. False when the
  // file could not be opened or is not a regular file (a folder, a pipe, a
  // device); the open never waits.
  //
  // The file is kept near size_limit: when it holds something and bytes
  // would take it past size_limit, it is first renamed to older_path
  // (replacing the file there) and bytes start a new file at path. Of
  // several writers in any processes that find the file too long at once,
  // one renames it, and only while it still stands at path; the others
  // write to whatever file stands at path then. A writer never waits for a
  // rename. Bytes that went into a file which lost its last name meanwhile
  // (renamed and then replaced while it was open here) are written again at
  // path. So every append lands whole in one of the two files, and the two
  // hold about twice size_limit at most.
  virtual bool AppendToFile(const NativeString& path, std::string_view bytes,
                            const NativeString& older_path, uint64_t size_limit) const = 0;

  // Writes bytes into a new file beside path (ReplacementFileName) and
  // renames it over path, so that a reader finds the old file whole or the
  // new one whole, never a part. The new file is opened without blocking
  // and written only when it is a regular file. False when a step fails;
  // then the new file is removed again and path is left as it was.
  virtual bool ReplaceWholeFile(const NativeString& path, std::string_view bytes) const = 0;

  // Removes the file at path. True when no file is left there: it was
  // removed, or there was none. False when one is there still (a folder in
  // its place, no right to remove it, or on Windows another process holding
  // it open without FILE_SHARE_DELETE).
  virtual bool RemoveFile(const NativeString& path) const = 0;

  // Whole seconds since 1970-01-01 00:00:00 UTC.
  virtual int64_t UtcSecondsNow() const = 0;
};

class SystemPlatform final : public Platform {
 public:
  std::optional<NativeString> LocalAppData() const override;
  bool ReadWholeFile(const NativeString& path, std::size_t max_bytes,
                     std::string* contents) const override;
  void CreateFolders(const NativeString& folder) const override;
  bool AppendToFile(const NativeString& path, std::string_view bytes,
                    const NativeString& older_path, uint64_t size_limit) const override;
  bool ReplaceWholeFile(const NativeString& path, std::string_view bytes) const override;
  bool RemoveFile(const NativeString& path) const override;
  int64_t UtcSecondsNow() const override;
};

}  // namespace vantle
