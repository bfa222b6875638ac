#include "host/host_record.h"

#include <cstddef>
#include <cstring>

namespace vantle {

namespace {

// The operations stand one after another, from add_message_log to
// clear_http_response, in this order.
constexpr const char* kOperationNames[] = {"add_message_log",    "persistent_int",
                                           "persistent_double",  "fill_count",
                                           "get_fill",           "get_trade_position",
                                           "convert_time",       "start_http_post",
                                           "set_study_name",     "set_study_description",
                                           "set_input_label",    "set_input_text",
                                           "clear_http_response"};
constexpr std::size_t kOperationCount = sizeof kOperationNames / sizeof kOperationNames[0];
// With 13 names, the first and last operation must lie 12 pointer sizes apart, 96 bytes where a
// pointer takes 8. This catches an operation added or dropped between them, but not a changed
// order, which must be kept by hand.
static_assert(offsetof(vantle_host, clear_http_response) - offsetof(vantle_host, add_message_log) ==
              (kOperationCount - 1) * sizeof(void (*)()));

}  // namespace

const char* MissingOperation(const vantle_host& host) noexcept {
  const auto* first =
      reinterpret_cast<const unsigned char*>(&host) + offsetof(vantle_host, add_message_log);
  for (std::size_t i = 0; i < kOperationCount; ++i) {
    void (*operation)() = nullptr;
    // The pointers have different function types, so each is copied out as bytes and only compared
    // with null, never called.
    std::memcpy(&operation, first + i * sizeof operation, sizeof operation);
    if (operation == nullptr) return kOperationNames[i];
  }
  return nullptr;
}

bool OffersStatusText(const vantle_host& host) noexcept {
  if ((host.version & 0xFFFFu) < 1 || host.struct_size < VANTLE_HOST_SIZE_2_1) return false;
  // By bytes, as the check reads the record: a record of an older layout
  // ends before this member.
  void (*operation)(vantle_host*, const char*) = nullptr;
  std::memcpy(&operation,
              reinterpret_cast<const unsigned char*>(&host) +
                  offsetof(vantle_host, set_status_text),
              sizeof operation);
  return operation != nullptr;
}

HostRecordCheck CheckHostRecord(const vantle_host* host) noexcept {
  HostRecordCheck check;
  // The default verdict, kNotOurs, serves both for a null record and for a wrong magic.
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
  // The upper 16 bits are the major version and the lower 16 the minor: 0x00020003 is major 2,
  // minor 3.
  if ((check.version >> 16) != VANTLE_HOST_VERSION_MAJOR) {
    check.verdict = HostRecordVerdict::kUnknownVersion;
  } else if (check.struct_size < RequiredRecordSize(check.version & 0xFFFFu)) {
    // This must come before MissingOperation, which would otherwise read past the end of a record
    // too short to hold the operations.
    check.verdict = HostRecordVerdict::kTooSmall;
  } else if ((check.missing = MissingOperation(*host)) != nullptr) {
    check.verdict = HostRecordVerdict::kMissingOperation;
  } else {
    check.verdict = HostRecordVerdict::kUsable;
  }
  return check;
}

}  // namespace vantle
