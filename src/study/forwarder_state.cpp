#include "study/forwarder_state.h"

#include <string_view>

namespace vantle {

namespace {
constexpr std::string_view kBindingSeparator = "|";
}  // namespace

std::string BindingText(HostView host) {
  return std::string(host.TradeAccount()) + std::string(kBindingSeparator) +
         std::string(host.ChartTradeSymbol());
}

uint32_t BindingHash(HostView host) noexcept {
  const uint32_t hash = Djb2Extend(Djb2Hash(host.TradeAccount()), kBindingSeparator);
  return Djb2Extend(hash, host.ChartTradeSymbol());
}

void ForgetOnBindingChange(const ForwarderState& state) noexcept {
  state.request.in_flight() = 0;
  state.snapshots.answered() = 0;
  state.request.retry().Clear();
  state.hold.position_seen() = 0;
  state.hold.tracked() = 0;
  state.hold.partial() = 0;
  state.hold.excursion_pending() = 0;
  state.hold.excursion_partial() = 0;
  state.notices.symbol_mismatch().End();
}

}  // namespace vantle
