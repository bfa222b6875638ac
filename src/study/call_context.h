// What one enabled call of the study hands to each step of its work: what
// the exchange gets (ExchangeCall), and the values that the call reads once
// for the study's own steps (the account filter text and the fill count)
// and the chart's position reading.
#pragma once

#include <cstdint>
#include <string_view>

#include "exchange/exchange_call.h"
#include "exchange/hold_excursion.h"

namespace vantle {

struct CallContext : ExchangeCall {
  CallContext(HostView host_view, const Platform& platform, const ExchangeInputs& call_inputs,
              std::string_view filter, int32_t fills, double now_day_count) noexcept
      : ExchangeCall(host_view, platform, call_inputs, now_day_count),
        account_filter(filter),
        fill_count(fills) {}

  std::string_view account_filter;  // the account filter text, as entered
  int32_t fill_count;               // the host's fill count, read once per call
  ChartPosition chart;              // the chart's position, read once per call
};

}  // namespace vantle
