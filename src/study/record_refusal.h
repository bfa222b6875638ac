// What the study says when a host calls it with a record that it refuses:
// one line in the diagnostic log file, once per kind of refusal and
// process, and nothing to the host, whose record it does not trust.
#pragma once

#include <cstdint>
#include <string>

#include "host/host_record.h"
#include "localfiles/platform.h"

namespace vantle {

// The log line for a refused record.
std::string RecordRefusalText(const HostRecordCheck& check);

// Appends RecordRefusalText to the log file the first time that the
// notice of check's verdict, a bit of said, is told.
void SayRecordRefusedOnce(const Platform& os, const HostRecordCheck& check, uint32_t& said);

}  // namespace vantle
