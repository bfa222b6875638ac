// The hold-excursion tracker: it watches the chart's trade position and the
// price on every call, keeps the high and low of the position held, and
// marks a finished hold's excursion for the flat position snapshot.
#pragma once

#include <cstdint>

#include "exchange/exchange_call.h"

namespace vantle {

// The chart's trade position as one call reads it: only when the chart's
// trade account passes the account filter.
struct ChartPosition {
  bool account_passes = false;         // the chart's trade account passes the account filter
  vantle_position position{0.0, 0.0};  // the position; read only when account_passes
  int32_t net = 0;                     // position.quantity as a net position (RoundNetPosition)
};

// The quantity rounded to the nearest integer, halves away from zero, as a
// signed 32-bit net position: values beyond the range give its nearest end.
// NaN gives 0 here, but the tracker and the snapshot ignore a NaN reading
// altogether: it says nothing about the position.
int32_t RoundNetPosition(double quantity) noexcept;

// The chart's trade position, as the host gives it for the chart trade
// symbol and the trade account.
vantle_position ReadChartPosition(HostView host) noexcept;

// One reading of position (chart.position) and price per call; keeps the
// high and low of the current hold and marks a finished hold's excursion as
// pending. A reading whose quantity is NaN, or that holds a position without
// a usable price, changes nothing.
void TrackExcursion(const ExchangeCall& call, const ChartPosition& chart);

}  // namespace vantle
