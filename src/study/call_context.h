// What one enabled call of the study hands to each step of its work: the
// host, the operating system seam, the persistent state and the values that
// the call reads once (inputs, fill count, the current time).
#pragma once

#include <cstdint>
#include <string_view>

#include "host/host_view.h"
#include "localfiles/platform.h"
#include "study/forwarder_state.h"

namespace vantle {

struct CallContext {
  HostView host;
  const Platform& os;
  ForwarderState state;
  bool verbose;                     // the Verbose logging input of this call
  std::string_view account_filter;  // the account filter text, as entered
  int32_t fill_count;               // the host's fill count, read once per call
  double now;                       // the host's current time as a day count (no zone conversion)
};

}  // namespace vantle
