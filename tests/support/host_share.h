// Leaves the in-memory host's own work out of what a test or a measurement
// sees of a study call. While a HostShareExcluded is alive, every operation
// in the host's record runs through a wrapper that
//   - pauses the thread's AllocationCounter, so that only the study's own
//     allocations are counted (the host copies what it is handed), and
//   - is named vantle_host_operation_*, so that a callgrind run with
//     --toggle-collect='vantle_host_operation_*' leaves the host's
//     instructions out of the study's figure.
#pragma once

#include "host/vantle_host.h"

namespace vantle::testing {

class HostShareExcluded {
 public:
  explicit HostShareExcluded(vantle_host* record);  // one at a time
  ~HostShareExcluded();
  HostShareExcluded(const HostShareExcluded&) = delete;
  HostShareExcluded& operator=(const HostShareExcluded&) = delete;

 private:
  vantle_host* record_;
  vantle_host original_;
};

}  // namespace vantle::testing
