#include "memory_platform.h"

#include "fuzz_bytes.h"
#include "localfiles/diagnostic_log.h"
#include "localfiles/discovery_file.h"

namespace vantle::fuzz {

bool MemoryPlatform::LocalAppData(NativeString* value) const {
  if (!local_app_data) return false;
  *value = *local_app_data;
  return true;
}

bool MemoryPlatform::ReadWholeFile(const NativeString& path, std::size_t max_bytes, std::string* contents) const {
  if (!local_app_data || !discovery || path != DiscoveryFilePath(*local_app_data)) return false;
  *contents = discovery->substr(0, max_bytes);
  return true;
}

void MemoryPlatform::CreateFolders(const NativeString& folder) const {
  FUZZ_CHECK(local_app_data && folder == FolderOf(LogFilePath(*local_app_data)));
}

bool MemoryPlatform::AppendToFile(const NativeString& path, std::string_view bytes) const {
  FUZZ_CHECK(local_app_data && path == LogFilePath(*local_app_data));
  if (!log_writable) return false;
  constexpr std::size_t kTimeLength = 20;  // "YYYY-MM-DDTHH:MM:SSZ"
  FUZZ_CHECK(bytes.size() >= kTimeLength + 3);
  FUZZ_CHECK(bytes[kTimeLength - 1] == 'Z' && bytes.substr(kTimeLength, 2) == "  " && bytes.back() == '\n');
  log_messages.emplace_back(bytes.substr(kTimeLength + 2, bytes.size() - kTimeLength - 3));
  return true;
}

}  // namespace vantle::fuzz
