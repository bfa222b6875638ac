/*
 * Gives tests a controlled surrounding for the study: folders and an environment variable that are
 * put back by destructors, and a platform that counts requests before handing them to the real
 * system. A log write passes through two layers, as the counting platform opens the system's
 * append file and wraps it in one that records each text. StudyHost joins a platform to the study
 * by running it on each host call. CountingRecord is the opposite case, a record whose operations
 * do no work beyond raising one shared counter.
 */
#include "support/test_support.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "localfiles/diagnostic_log.h"
#include "study/driver.h"
#include "support/allocation_counter.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace vantle::testing {

namespace fs = std::filesystem;

// The counter keeps names apart within the process and the random number keeps them apart between
// processes. With random number 7 and suffix "-a", the first folder is "vantle-test-7-0-a".
TempDir::TempDir(const std::string& suffix) {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  const std::string name =
      "vantle-test-" + std::to_string(random()) + "-" + std::to_string(counter++) + suffix;
  // Converted from UTF-8 explicitly, so that a suffix outside ASCII does not depend on the
  // system's narrow encoding.
  const fs::path base = fs::temp_directory_path() / fs::path(NativeFromUtf8(name));
  fs::create_directories(base);
  path_ = base.native();
}

TempDir::~TempDir() {
  // The overload with an error code reports failure without throwing, as a destructor must; a
  // folder that cannot be removed is left behind silently.
  std::error_code error;
  fs::remove_all(fs::path(path_), error);
}

// Only builds the path and creates nothing: "a/b" gives path(), a separator, "a", a separator and
// "b".
NativeString TempDir::Child(const std::string& relative_utf8) const {
  NativeString child = path_;
  NativeString relative = NativeFromUtf8(relative_utf8);
  for (auto& c : relative) {
    if (c == '/') c = kPathSeparator;
  }
  child.push_back(kPathSeparator);
  child += relative;
  return child;
}

ScopedLocalAppData::ScopedLocalAppData(const std::optional<NativeString>& value) {
  // Must be read before the new value is set, or the destructor would restore the test's own
  // value. Nested objects unwind correctly because they are destroyed in reverse order.
  previous_ = SystemPlatform().LocalAppData();
  SetLocalAppData(value);
}

ScopedLocalAppData::~ScopedLocalAppData() { SetLocalAppData(previous_); }

std::optional<std::string> ReadFileBytes(const NativeString& path) {
  std::ifstream in(fs::path(path), std::ios::binary);
  // A file that cannot be opened gives nullopt, while an empty file gives an empty string.
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const NativeString& path, const std::string& bytes) {
  std::error_code error;
  // An error here is not reported by itself: without the folder the open below fails, and the
  // function returns false.
  fs::create_directories(fs::path(path).parent_path(), error);
  std::ofstream out(fs::path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::optional<NativeString> CountingPlatform::LocalAppData() const {
  ++environment_reads;
  return system_.LocalAppData();
}

std::optional<std::string> CountingPlatform::ReadWholeFile(const NativeString& path,
                                                           std::size_t max_bytes) const {
  // Counted before the call, so a read of a missing file counts too.
  ++file_reads;
  return system_.ReadWholeFile(path, max_bytes);
}

void CountingPlatform::CreateFolders(const NativeString& folder) const {
  ++folder_creations;
  system_.CreateFolders(folder);
}

namespace {

// The system's append file, with each write counted and its text kept.
class CountingAppendFile final : public AppendFile {
 public:
  // Owns the system's file but only refers to the platform, which must therefore outlive every
  // file it opened.
  CountingAppendFile(std::unique_ptr<AppendFile> file, const CountingPlatform& os)
      : file_(std::move(file)), os_(os) {}
  Turn TryTakeTurn() override { return file_->TryTakeTurn(); }
  void ReleaseTurn() override { file_->ReleaseTurn(); }
  uint64_t Size() const override { return file_->Size(); }
  bool EndsWithLineFeed() const override { return file_->EndsWithLineFeed(); }
  std::size_t Append(std::string_view bytes) override {
    ++os_.appends;
    {
      // The inner braces end the pause before the real write, so only the copy kept for the test
      // is left out of the allocation count.
      const AllocationPause pause;
      // Makes a string of its own, since the view need not stay valid after the call. The full
      // text is kept before the write, whatever number of bytes the file then reports.
      os_.appended.emplace_back(bytes);
    }
    return file_->Append(bytes);
  }
  Rename RenameIfStillAt(const NativeString& path, const NativeString& older_path) override {
    return file_->RenameIfStillAt(path, older_path);
  }
  bool LostItsName() const override { return file_->LostItsName(); }

 private:
  std::unique_ptr<AppendFile> file_;
  const CountingPlatform& os_;
};

}  // namespace

std::unique_ptr<AppendFile> CountingPlatform::OpenForAppend(const NativeString& path) const {
  std::unique_ptr<AppendFile> file = system_.OpenForAppend(path);
  // A failed open stays null, so the study meets the same failure as on the real platform.
  if (!file) return nullptr;
  return std::make_unique<CountingAppendFile>(std::move(file), *this);
}

bool CountingPlatform::ReplaceWholeFile(const NativeString& path, std::string_view bytes) const {
  ++replacements;
  // The flag is tested first, so a forced failure never reaches the system and an existing file
  // keeps its content.
  return !fail_replacements && system_.ReplaceWholeFile(path, bytes);
}

int64_t CountingPlatform::UtcSecondsNow() const {
  // Tests whether a time is set, not its value, so a fixed time of 0 is used as given.
  return fixed_utc_seconds ? *fixed_utc_seconds : system_.UtcSecondsNow();
}

void CountingPlatform::Pause(int64_t microseconds) const { system_.Pause(microseconds); }

bool CountingPlatform::AppendsWritesWhole() const { return system_.AppendsWritesWhole(); }

const Platform& StudyHost::DefaultPlatform() {
  // Static, because hosts keep a reference to it for as long as they live.
  static const SystemPlatform platform;
  return platform;
}

// The callback holds the platform by reference, so os must outlive the host. The defaults call
// waits for the body because the base class has to be constructed first.
StudyHost::StudyHost(const Platform& os)
    : MemoryHost([&os](vantle_host* host) { RunStudy(host, os); }) {
  DefaultsCall();
}

NativeString LogFileIn(const NativeString& local_app_data) { return LogFilePath(local_app_data); }

NativeString DiscoveryFileIn(const NativeString& local_app_data) {
  NativeString path = local_app_data;
  path.push_back(kPathSeparator);
  path += VANTLE_NATIVE("Vantle");
  path.push_back(kPathSeparator);
  path += VANTLE_NATIVE("sidecar.json");
  return path;
}


// One total for the whole process, shared by all counting records and not reset when a new one is
// made; a test can set it to zero through the reference.
int& CountedOperationCalls() {
  static int calls = 0;
  return calls;
}

vantle_host CountingRecord() {
  // Zeroes every field first, so what is not assigned below, such as set_status_text, stays null.
  vantle_host record{};
  record.add_message_log = [](vantle_host*, const char*, int32_t) { ++CountedOperationCalls(); };
  record.persistent_int = [](vantle_host*, int32_t) -> int32_t* {
    // The comma operator counts the call first and then yields null as the result.
    return ++CountedOperationCalls(), nullptr;
  };
  record.persistent_double = [](vantle_host*, int32_t) -> double* {
    return ++CountedOperationCalls(), nullptr;
  };
  // Returns the running total, so the number says nothing about fills: it is 1 if this is the
  // first counted call.
  record.fill_count = [](vantle_host*) -> int32_t { return ++CountedOperationCalls(); };
  record.get_fill = [](vantle_host*, int32_t, vantle_fill*) -> int32_t {
    return ++CountedOperationCalls();
  };
  record.get_trade_position = [](vantle_host*, vantle_position*, const char*, const char*) {
    ++CountedOperationCalls();
  };
  record.convert_time = [](vantle_host*, vantle_date_time t) {
    return ++CountedOperationCalls(), t;
  };
  record.start_http_post = [](vantle_host*, const char*, const char*, const vantle_http_header*,
                              int32_t) -> int32_t { return ++CountedOperationCalls(); };
  record.set_study_name = [](vantle_host*, const char*) { ++CountedOperationCalls(); };
  record.set_study_description = [](vantle_host*, const char*) { ++CountedOperationCalls(); };
  record.set_input_label = [](vantle_host*, int32_t, const char*) { ++CountedOperationCalls(); };
  record.set_input_text = [](vantle_host*, int32_t, const char*) { ++CountedOperationCalls(); };
  record.clear_http_response = [](vantle_host*) { ++CountedOperationCalls(); };
  return record;
}

}  // namespace vantle::testing
