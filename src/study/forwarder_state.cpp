/*
 * Builds the account/symbol binding as text and as a hash over the same three pieces in the same
 * order, and clears state tied to an old binding.
 */
#include "study/forwarder_state.h"

#include <string_view>

#include "exchange/status_facts.h"

namespace vantle {

namespace {
constexpr std::string_view kBindingSeparator = "|";
}  // namespace

std::string BindingText(HostView host) {
  return std::string(host.TradeAccount()) + std::string(kBindingSeparator) +
         std::string(host.ChartTradeSymbol());
}

uint32_t BindingHash(HostView host) noexcept {
  // The separator is hashed too, so account A with symbol BC differs in input from AB with C.
  const uint32_t hash = Djb2Extend(Djb2Hash(host.TradeAccount()), kBindingSeparator);
  return Djb2Extend(hash, host.ChartTradeSymbol());
}

void ForgetOnBindingChange(const ForwarderState& state) noexcept {
  // Zero alone makes FillInFlight false, whatever in_flight_is_position still holds.
  state.request.Int<"request_in_flight">() = 0;
  state.snapshots.Int<"snapshot_answered">() = 0;
  state.request.retry().Clear();
  state.hold.Int<"position_seen">() = 0;
  state.hold.Int<"hold_tracked">() = 0;
  state.hold.Int<"hold_partial">() = 0;
  state.hold.Int<"excursion_pending">() = 0;
  state.hold.Int<"excursion_partial">() = 0;
  state.notices.symbol_mismatch().End();
  ForgetBindingFacts(state.status);
}

}  // namespace vantle
