/*
 * Answers the study's file calls from plain members, so that a fuzz run touches no disk. Reads
 * return stored bytes or nothing, while opening the log, creating a folder or replacing a file at
 * an unexpected path aborts the run. Appended lines pass from the log file object back to the
 * platform, which checks their form and keeps the message text. The platform's methods are const,
 * so what they record goes into mutable members.
 */
#include "memory_platform.h"

#include "fuzz_bytes.h"
#include "localfiles/diagnostic_log.h"
#include "localfiles/discovery_file.h"
#include "localfiles/paths.h"
#include "localfiles/resume_file.h"

namespace vantle::fuzz {

std::optional<NativeString> MemoryPlatform::LocalAppData() const { return local_app_data; }

namespace {
// Every record lies in this one folder; its name is that of any record's.
std::string ResumeFolder(const std::string& local_app_data) {
  return FolderOf(ResumeFilePath(local_app_data, "sierrachart-0.json"));
}

bool IsResumePath(const std::string& local_app_data, std::string_view path) {
  const std::string folder = ResumeFolder(local_app_data);
  // The size test comes first: it demands a non-empty name and keeps the index in range. With
  // folder "/r", "/r/a.json" passes, while "/r/", "/rx/a" and "/r/a/b" do not.
  return path.size() > folder.size() + 1 && path.starts_with(folder) &&
         path[folder.size()] == '/' && path.find('/', folder.size() + 1) == std::string::npos;
}
}  // namespace

std::optional<std::string> MemoryPlatform::ReadWholeFile(const NativeString& path,
                                                         std::size_t max_bytes) const {
  if (!local_app_data) return std::nullopt;
  if (IsResumePath(*local_app_data, path)) {
    const auto file = resume_files.find(path);
    if (file == resume_files.end()) return std::nullopt;
    // A longer file comes back cut to max_bytes, not refused.
    return std::string(std::string_view(file->second).substr(0, max_bytes));
  }
  if (!discovery || path != DiscoveryFilePath(*local_app_data)) return std::nullopt;
  return std::string(std::string_view(*discovery).substr(0, max_bytes));
}

void MemoryPlatform::CreateFolders(const NativeString& folder) const {
  FUZZ_CHECK(local_app_data && (folder == FolderOf(LogFilePath(*local_app_data)) ||
                                folder == ResumeFolder(*local_app_data)));
}

bool MemoryPlatform::ReplaceWholeFile(const NativeString& path, std::string_view bytes) const {
  FUZZ_CHECK(local_app_data && IsResumePath(*local_app_data, path));
  // Counted before the refusal below, so a failed replacement also counts towards the limit of one
  // per call that study_call_fuzz.cpp checks.
  ++resume_writes;
  if (!resume_writable) return false;
  resume_files[path] = std::string(bytes);
  return true;
}


namespace {

// The log file: always free, never past its limit, every write recorded.
class MemoryLogFile final : public AppendFile {
 public:
  explicit MemoryLogFile(const MemoryPlatform& os) : os_(os) {}
  Turn TryTakeTurn() override { return Turn::kTaken; }
  void ReleaseTurn() override {}
  uint64_t Size() const override { return 0; }
  bool EndsWithLineFeed() const override { return true; }
  std::size_t Append(std::string_view bytes) override {
    os_.RecordLogLine(bytes);
    return bytes.size();
  }
  Rename RenameIfStillAt(const NativeString&, const NativeString&) override {
    FUZZ_CHECK(false);  // an empty file is never moved aside
    return Rename::kRefused;
  }
  bool LostItsName() const override { return false; }

 private:
  // Not owned: the platform must outlive each file it hands out.
  const MemoryPlatform& os_;
};

}  // namespace

std::unique_ptr<AppendFile> MemoryPlatform::OpenForAppend(const NativeString& path) const {
  FUZZ_CHECK(local_app_data && path == LogFilePath(*local_app_data));
  if (!log_writable) return nullptr;
  return std::make_unique<MemoryLogFile>(*this);
}

void MemoryPlatform::RecordLogLine(std::string_view bytes) const {
  constexpr std::size_t kTimeLength = 20;  // "YYYY-MM-DDTHH:MM:SSZ"
  // 23 bytes is a line with an empty message: time, two spaces, line feed. This also keeps the
  // indexing and the subtraction below in range.
  FUZZ_CHECK(bytes.size() >= kTimeLength + 3);
  FUZZ_CHECK(bytes[kTimeLength - 1] == 'Z' && bytes.substr(kTimeLength, 2) == "  " &&
             bytes.back() == '\n');
  FUZZ_CHECK(bytes.find('\n') == bytes.size() - 1);  // one message, one line
  // A 32-byte line leaves 32 - 20 - 3 = 9 bytes of message, starting at byte 22.
  log_messages.emplace_back(bytes.substr(kTimeLength + 2, bytes.size() - kTimeLength - 3));
}

}  // namespace vantle::fuzz
