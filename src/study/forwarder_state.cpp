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

namespace {
// Extends a djb2 hash over a host text up to its NUL, in one pass.
uint32_t Djb2ExtendCString(uint32_t hash, const char* text) noexcept {
  if (text == nullptr) return hash;
  for (; *text != '\0'; ++text) hash = hash * 33u + static_cast<unsigned char>(*text);
  return hash;
}
}  // namespace

uint32_t BindingHash(HostView host) noexcept {
  // Runs on every call that reaches the binding check: hashes the host's
  // texts in place rather than measuring them first.
  const vantle_host* raw = host.Raw();
  uint32_t hash = Djb2ExtendCString(kDjb2Start, raw->trade_account);
  hash = Djb2Extend(hash, kBindingSeparator);
  const char* symbol = raw->trade_symbol != nullptr && raw->trade_symbol[0] != '\0'
                           ? raw->trade_symbol
                           : raw->chart_symbol;
  return Djb2ExtendCString(hash, symbol);
}

}  // namespace vantle
