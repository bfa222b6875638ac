// The study function: every call of the host enters here.
#pragma once

#include <cstdint>

#include "host/vantle_host.h"
#include "localfiles/platform.h"

namespace vantle {

// Runs one call of the study for the host's record, reaching the operating
// system only through os. The record is checked once (CheckHostRecord); a
// record that the check refuses is neither read further nor called: the
// log file is told once per kind of refusal, as the bits of refusals_said
// record. Nothing that the study throws leaves the call: a call stopped by
// an exception is reported (ReportStoppedCall).
void RunStudy(vantle_host* host, const Platform& os, uint32_t& refusals_said) noexcept;

// The same with the process's own record of refusals said.
void RunStudy(vantle_host* host, const Platform& os) noexcept;

// The process's record of the kinds of refusal said so far: one for the
// whole process, so that a wrong host is told of once, not on every call.
uint32_t& ProcessRecordRefusalsSaid() noexcept;

}  // namespace vantle
