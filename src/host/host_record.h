// Whether a record handed to the study function is a vantle_host that this
// study can serve. The check reads the record's magic first and nothing
// else when it differs; then its version and size; then whether every
// operation is set. It calls nothing and writes nothing.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/vantle_host.h"

namespace vantle {

enum class HostRecordVerdict : uint32_t {
  kUsable = 0,
  kNotOurs = 1,           // no record, or its magic differs
  kUnknownVersion = 2,    // a major version that this study does not know
  kTooSmall = 3,          // struct_size below the members of its version
  kMissingOperation = 4,  // an operation of version 2.0 is NULL
};

struct HostRecordCheck {
  HostRecordVerdict verdict = HostRecordVerdict::kNotOurs;
  uint32_t version = 0;           // read only when the magic matched
  uint32_t struct_size = 0;       // read only when the magic matched
  const char* missing = nullptr;  // the first NULL operation's name (kMissingOperation)
};

// The least struct_size that a record of this major version and the given
// minor version must have: the members of the newest minor version that
// this study knows and that is not newer than the record's.
inline constexpr uint32_t RequiredRecordSize(uint32_t minor) noexcept {
  return static_cast<uint32_t>(minor >= 1 ? VANTLE_HOST_SIZE_2_1 : VANTLE_HOST_SIZE_2_0);
}

// Whether a record that CheckHostRecord accepted shows the study's state:
// a record of minor version 1 or later whose size holds set_status_text
// and which sets it. Nothing beyond struct_size is read.
bool OffersStatusText(const vantle_host& host) noexcept;

// The name of the first operation that the record leaves NULL, or nullptr.
const char* MissingOperation(const vantle_host& host) noexcept;

HostRecordCheck CheckHostRecord(const vantle_host* host) noexcept;

}  // namespace vantle
