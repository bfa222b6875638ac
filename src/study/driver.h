// The study function: every call of the host enters here.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/vantle_host.h"
#include "localfiles/platform.h"

namespace vantle {

// Runs one call of the study for the host's record, reaching the operating
// system only through os. A record that CheckHostRecord refuses is neither
// read further nor called: the log file is told once per kind of refusal,
// as the bits of refusals_said record.
void RunStudy(vantle_host* host, const Platform& os, std::atomic<uint32_t>& refusals_said);

// The same with the process's own record of refusals said.
void RunStudy(vantle_host* host, const Platform& os);

// The process's record of the kinds of refusal said so far: one for the
// whole process, so that a wrong host is told of once, not on every call.
std::atomic<uint32_t>& ProcessRecordRefusalsSaid() noexcept;

}  // namespace vantle
