// What one enabled call of the study hands to each step of its work: the
// host, the operating system seam, the persistent state and the values that
// the call reads once (inputs, fill count, the current time, whether the
// chart's trade account passes the filter and the chart's position).
#pragma once

#include <cstdint>
#include <string_view>

#include "host/host_view.h"
#include "localfiles/platform.h"
#include "study/forwarder_state.h"

namespace vantle {

struct CallContext {
  CallContext(HostView host_view, const Platform& platform, bool verbose_logging,
              std::string_view filter, int32_t fills, double now_day_count) noexcept
      : host(host_view),
        os(platform),
        state(host_view),
        verbose(verbose_logging),
        account_filter(filter),
        fill_count(fills),
        now(now_day_count) {}
  CallContext(const CallContext&) = delete;
  CallContext& operator=(const CallContext&) = delete;

  HostView host;
  const Platform& os;
  ForwarderState state;
  bool verbose;                     // the Verbose logging input of this call
  std::string_view account_filter;  // the account filter text, as entered
  int32_t fill_count;               // the host's fill count, read once per call
  double now;                       // the host's current time as a day count (no zone conversion)
  bool account_passes = false;      // the chart's trade account passes the account filter
  vantle_position position{0.0, 0.0};  // the chart's trade position; read only when account_passes
  int32_t net = 0;                     // position.quantity as a net position (RoundNetPosition)
};

}  // namespace vantle
