#include "study/forwarder_state.h"

namespace vantle {

namespace {
constexpr std::string_view kBindingSeparator = "|";
}  // namespace

std::string_view ChartTradeSymbol(HostView host) noexcept {
  const std::string_view trade_symbol = host.TradeSymbol();
  return !trade_symbol.empty() ? trade_symbol : host.ChartSymbol();
}

std::string BindingText(HostView host) {
  const std::string_view account = host.TradeAccount();
  const std::string_view symbol = ChartTradeSymbol(host);
  std::string text;
  text.reserve(account.size() + kBindingSeparator.size() + symbol.size());
  text.append(account);
  text.append(kBindingSeparator);
  text.append(symbol);
  return text;
}

uint32_t BindingHash(HostView host) noexcept {
  uint32_t hash = Djb2Extend(kDjb2Start, host.TradeAccount());
  hash = Djb2Extend(hash, kBindingSeparator);
  return Djb2Extend(hash, ChartTradeSymbol(host));
}

}  // namespace vantle
