#include "memory_platform.h"

#include "fuzz_bytes.h"
#include "localfiles/diagnostic_log.h"
#include "localfiles/discovery_file.h"

namespace vantle::fuzz {

bool MemoryPlatform::LocalAppData(NativePath* value) const {
  if (!local_app_data) return false;
  value->Assign(*local_app_data);
  return true;
}

bool MemoryPlatform::ReadWholeFile(const NativeChar* path, std::size_t max_bytes,
                                   FileBytes* contents) const {
  contents->Clear();
  if (!local_app_data || !discovery || path != DiscoveryFilePath(*local_app_data)) return false;
  contents->Assign(std::string_view(*discovery).substr(0, max_bytes));
  return true;
}

void MemoryPlatform::CreateFolders(const NativeChar* folder) const {
  FUZZ_CHECK(local_app_data);
  const NativeString log_path = LogFilePath(*local_app_data);
  FUZZ_CHECK(folder == log_path.substr(0, FolderLength(log_path)));
}

bool MemoryPlatform::AppendToFile(const NativeChar* path, std::string_view bytes) const {
  FUZZ_CHECK(local_app_data && path == LogFilePath(*local_app_data));
  if (!log_writable) return false;
  constexpr std::size_t kTimeLength = 20;  // "YYYY-MM-DDTHH:MM:SSZ"
  FUZZ_CHECK(bytes.size() >= kTimeLength + 3);
  FUZZ_CHECK(bytes[kTimeLength - 1] == 'Z' && bytes.substr(kTimeLength, 2) == "  " && bytes.back() == '\n');
  log_messages.emplace_back(bytes.substr(kTimeLength + 2, bytes.size() - kTimeLength - 3));
  return true;
}

}  // namespace vantle::fuzz
