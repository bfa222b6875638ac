// Helpers shared by the tests: temporary folders, a scoped LOCALAPPDATA,
// file reading, a platform that counts what the study asks of the system,
// and a MemoryHost wired to the study in-process.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_environment.h"
#include "localfiles/platform.h"
#include "memory_host.h"

namespace vantle::testing {


// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes. suffix may hold any UTF-8 characters.
class TempDir {
 public:
  explicit TempDir(const std::string& suffix = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const NativeString& path() const { return path_; }
  NativeString Child(const std::string& relative_utf8) const;  // '/' separated below path()

 private:
  NativeString path_;
};

// Sets (or, with nullopt, unsets) LOCALAPPDATA for the object's lifetime.
class ScopedLocalAppData {
 public:
  explicit ScopedLocalAppData(const std::optional<NativeString>& value);
  ~ScopedLocalAppData();
  ScopedLocalAppData(const ScopedLocalAppData&) = delete;
  ScopedLocalAppData& operator=(const ScopedLocalAppData&) = delete;

 private:
  std::optional<NativeString> previous_;
};


std::optional<std::string> ReadFileBytes(const NativeString& path);
bool WriteFileBytes(const NativeString& path, const std::string& bytes);  // creates folders

// The real platform with a fixed clock, counting each kind of operation
// (its own bookkeeping is left out of an AllocationCounter's count).
class CountingPlatform : public Platform {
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

  std::optional<int64_t> fixed_utc_seconds;  // unset: the real clock
  bool fail_replacements = false;            // ReplaceWholeFile fails, touching nothing
  mutable int environment_reads = 0;
  mutable int file_reads = 0;
  mutable int folder_creations = 0;
  mutable int appends = 0;                    // writes to a log file
  mutable std::vector<std::string> appended;  // every text written to a log file
  mutable int replacements = 0;               // ReplaceWholeFile calls, failed ones included

 private:
  SystemPlatform system_;
};

// A MemoryHost that runs the study in-process on a given platform, with
// the defaults call already made.
class StudyHost : public MemoryHost {
 public:
  explicit StudyHost(const Platform& os);
  StudyHost() : StudyHost(DefaultPlatform()) {}

 private:
  static const Platform& DefaultPlatform();
};

// The diagnostic log file below a LOCALAPPDATA folder.
NativeString LogFileIn(const NativeString& local_app_data);
// The discovery file below a LOCALAPPDATA folder.
NativeString DiscoveryFileIn(const NativeString& local_app_data);


// A record with every operation set, each of which only counts its call in
// CountedOperationCalls (and gives nothing back): for records that the
// study must never call. Its identity is left for the test to write.
vantle_host CountingRecord();
int& CountedOperationCalls();

}  // namespace vantle::testing
