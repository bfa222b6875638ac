// The study function: every call of the host enters here.
#pragma once

#include "host/vantle_host.h"
#include "localfiles/platform.h"

namespace vantle {

// Runs one call of the study for the host's record, reaching the operating
// system only through os.
void RunStudy(vantle_host* host, const Platform& os);

}  // namespace vantle
