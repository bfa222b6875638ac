#include "study/forwarder_state.h"

namespace vantle {

namespace {
constexpr std::string_view kBindingSeparator = "|";
}  // namespace

std::string_view ChartTradeSymbol(HostView host) noexcept {
  const std::string_view trade_symbol = host.TradeSymbol();
  return !trade_symbol.empty() ? trade_symbol : host.ChartSymbol();
}

std::string_view WriteBindingText(HostView host, BindingTextBuffer* text) {
  text->Assign(host.TradeAccount());
  text->Append(kBindingSeparator);
  text->Append(ChartTradeSymbol(host));
  return text->view();
}

std::string BindingText(HostView host) {
  BindingTextBuffer text;
  return std::string(WriteBindingText(host, &text));
}

uint32_t BindingHash(HostView host) noexcept {
  const uint32_t hash = Djb2Extend(Djb2Extend(kDjb2Start, host.TradeAccount()), kBindingSeparator);
  return Djb2Extend(hash, ChartTradeSymbol(host));
}

}  // namespace vantle
