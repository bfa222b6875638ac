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
  kMissingOperation = 4,  // an operation is NULL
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
inline constexpr uint32_t RequiredRecordSize(uint32_t /*minor*/) noexcept {
  return static_cast<uint32_t>(VANTLE_HOST_SIZE_2_0);
}

// The name of the first operation that the record leaves NULL, or nullptr.
const char* MissingOperation(const vantle_host& host) noexcept;

HostRecordCheck CheckHostRecord(const vantle_host* host) noexcept;

// The same question as CheckHostRecord(host).verdict == kUsable, answered
// in place for the call that the study serves on every chart update.
inline bool IsUsableHostRecord(const vantle_host* host) noexcept {
  if (host == nullptr) return false;
  uint64_t magic = 0;
  std::memcpy(&magic, host, sizeof magic);
  if (magic != VANTLE_HOST_MAGIC) return false;
  if ((host->version >> 16) != VANTLE_HOST_VERSION_MAJOR ||
      host->struct_size < RequiredRecordSize(host->version & 0xFFFFu))
    return false;
  return host->add_message_log && host->persistent_int && host->persistent_double &&
         host->fill_count && host->get_fill && host->get_trade_position && host->convert_time &&
         host->start_http_post && host->set_study_name && host->set_study_description &&
         host->set_input_label && host->set_input_text && host->clear_http_response;
}

}  // namespace vantle
