// The position snapshots: the chart's net position sent to the app
// whenever it differs from the one that the app answered last.
#pragma once

#include "exchange/exchange_call.h"
#include "exchange/hold_excursion.h"

namespace vantle {

// Sends a snapshot of the position when its net position differs from the
// one that the app answered last, with the pending excursion on a flat one.
// Nothing is decided on a NaN quantity.
void EmitPositionSnapshot(const ExchangeCall& call, const ChartPosition& chart);

}  // namespace vantle
