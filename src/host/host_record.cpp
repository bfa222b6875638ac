#include "host/host_record.h"

#include <cstring>

namespace vantle {

HostRecordCheck CheckHostRecord(const vantle_host* host) noexcept {
  HostRecordCheck check;
  if (host == nullptr) return check;
  // The magic is read by bytes, so that a record at any address, even one
  // of only 8 bytes, is read within its first 8 bytes.
  uint64_t magic = 0;
  std::memcpy(&magic, host, sizeof magic);
  if (magic != VANTLE_HOST_MAGIC) return check;
  std::memcpy(&check.version, reinterpret_cast<const unsigned char*>(host) + sizeof magic,
              sizeof check.version);
  std::memcpy(&check.struct_size,
              reinterpret_cast<const unsigned char*>(host) + sizeof magic + sizeof check.version,
              sizeof check.struct_size);
  if ((check.version >> 16) != VANTLE_HOST_VERSION_MAJOR) {
    check.verdict = HostRecordVerdict::kUnknownVersion;
  } else if (check.struct_size < RequiredRecordSize(check.version & 0xFFFFu)) {
    check.verdict = HostRecordVerdict::kTooSmall;
  } else if ((check.missing = MissingOperation(*host)) != nullptr) {
    check.verdict = HostRecordVerdict::kMissingOperation;
  } else {
    check.verdict = HostRecordVerdict::kUsable;
  }
  return check;
}

}  // namespace vantle
