/*
 * Turns the verdict on a host's record into one log line and writes it once per kind of verdict.
 * The text comes only from the check's own fields, and the caller keeps the flags in said, which
 * must outlast the call for the line to stay unrepeated.
 */
#include "study/record_refusal.h"

#include "host/notice.h"
#include "localfiles/diagnostic_log.h"
#include "payload/integer_text.h"
#include "payload/text_concat.h"

namespace vantle {

namespace {

// The major version is in the upper 16 bits and the minor in the lower: 0x00020003 reads 2.3.
std::string VersionText(uint32_t version) {
  return Concat({IntegerText(static_cast<int64_t>(version >> 16)), ".",
                 IntegerText(static_cast<int64_t>(version & 0xFFFFu))});
}

}  // namespace

std::string RecordRefusalText(const HostRecordCheck& check) {
  // The major version that the study reads, with every minor version of it.
  const std::string ours = VersionText(VANTLE_HOST_VERSION_MAJOR << 16);
  switch (check.verdict) {
    case HostRecordVerdict::kUnknownVersion:
      return Concat({"Vantle: called by a host whose vantle_host record is of version ",
                     VersionText(check.version), "; this study reads version ", ours,
                     " and its minor versions only, and does nothing."});
    case HostRecordVerdict::kTooSmall:
      // The size needed depends on the minor version the host itself claims, so only the low 16
      // bits are passed.
      return Concat({"Vantle: called by a host whose vantle_host record of version ",
                     VersionText(check.version), " holds ",
                     IntegerText(static_cast<int64_t>(check.struct_size)),
                     " bytes, fewer than the ",
                     IntegerText(static_cast<int64_t>(RequiredRecordSize(check.version & 0xFFFFu))),
                     " of its members; the study does nothing."});
    case HostRecordVerdict::kMissingOperation:
      return Concat({"Vantle: called by a host whose vantle_host record has no ",
                     check.missing != nullptr ? check.missing : "", "; the study does nothing."});
    case HostRecordVerdict::kNotOurs:
    // kUsable has no text of its own and would get the one below.
    case HostRecordVerdict::kUsable: break;
  }
  return "Vantle: called by a host that is not its bridge (the record it passed is not a "
         "vantle_host); the study does nothing.";
}

void SayRecordRefusedOnce(const Platform& os, const HostRecordCheck& check, uint32_t& said) {
  // The verdict's number picks its bit, so 3 would give 8; numbers must stay below 32 for the
  // shift to be valid.
  Notice(said, 1u << static_cast<uint32_t>(check.verdict)).Tell([&] {
    AppendLogLine(os, RecordRefusalText(check).c_str());
  });
}

}  // namespace vantle
