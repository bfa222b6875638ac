// What one call of the study hands to the exchange with the app: the host,
// the operating system seam, the state, the call's time and the inputs
// that the exchange reads, each read once per call.
#pragma once

#include <string_view>

#include "exchange/endpoint.h"
#include "host/host_view.h"
#include "host/study_state.h"
#include "localfiles/platform.h"

namespace vantle {

struct ExchangeInputs {
  bool verbose = false;           // Verbose logging (diagnostics in Message Log)
  bool normalize_symbol = false;  // Normalize futures symbol (NQM26 -> NQ 06-26)
  EndpointOverrides overrides;    // Base URL and Token overrides
};

struct ExchangeCall {
  ExchangeCall(HostView host_view, const Platform& platform, const ExchangeInputs& call_inputs,
               double now_day_count) noexcept
      : host(host_view),
        os(platform),
        state(host_view),
        inputs(call_inputs),
        now_days(now_day_count) {}
  ExchangeCall(const ExchangeCall&) = delete;
  ExchangeCall& operator=(const ExchangeCall&) = delete;

  HostView host;
  const Platform& os;
  ForwarderState state;
  ExchangeInputs inputs;
  double now_days;  // the host's current time as a day count (no zone conversion)
};

}  // namespace vantle
