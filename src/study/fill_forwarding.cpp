#include "study/fill_forwarding.h"

#include <charconv>
#include <cmath>

#include "exchange/reporting.h"
#include "exchange/request.h"
#include "payload/bodies.h"
#include "payload/fill_ids.h"
#include "payload/integer_text.h"
#include "payload/number_text.h"
#include "payload/symbols.h"
#include "payload/text_concat.h"
#include "payload/timestamp_text.h"
#include "study/account_filter.h"

namespace vantle {

namespace {

// "%.4f" of a quantity, independent of the process locale.
std::string QuantityText(double quantity) {
  char buffer[512];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, quantity, std::chars_format::fixed, 4);
  if (result.ec != std::errc()) return "?";
  return std::string(buffer, result.ptr);
}

void SkipFill(const CallContext& call, int32_t index) {
  call.state.forwarding.Int<"fill_cursor">() = IndexAfter(index);
}

// Whether the fill passes the account filter; reports the skip when not.
// The fill is usually of the chart's own account, whose match the call
// has already.
bool PassesAccountFilter(const CallContext& call, int32_t index, std::string_view account) {
  const bool passes = account == call.host.TradeAccount()
                          ? call.chart.account_passes
                          : MatchesAccountFilter(call.account_filter, account);
  if (!passes) {
    ReportProblemOnce(call.host, call.os,
                      Concat({"Vantle: account filter ('", call.account_filter, "') skipped fill #",
                              IntegerText(index), " from account '", account,
                              "'. If this account SHOULD be forwarded, copy that exact account "
                              "string into the study's 'Forward only these accounts' input."})
                          .c_str(),
                      call.state.notices.filter_skip());
  }
  return passes;
}

// The fill's symbol and the chart trade symbol as the app gets them: both
// normalised when the input says so. The fill is usually of the chart's
// own symbol: then one normalisation serves both.
struct Instruments {
  std::string fill;
  std::string chart;
};
Instruments InstrumentsOf(const CallContext& call, std::string_view fill_symbol) {
  const bool normalize = call.inputs.normalize_symbol;
  const std::string_view trade_symbol = call.host.ChartTradeSymbol();
  std::string fill = normalize ? NormalizeFuturesSymbol(fill_symbol) : std::string(fill_symbol);
  std::string chart = trade_symbol == fill_symbol ? fill
                      : normalize                 ? NormalizeFuturesSymbol(trade_symbol)
                                                  : std::string(trade_symbol);
  return {std::move(fill), std::move(chart)};
}

// The error of a fill whose symbol is not the chart's, once per binding;
// the fill goes all the same.
void CheckSymbol(const CallContext& call, const Instruments& instruments) {
  if (instruments.fill == instruments.chart) return;
  call.state.notices.symbol_mismatch().Tell([&] {
    ReportMessage(call.host, call.os,
                  Concat({"Vantle: ERROR - fill symbol '", instruments.fill,
                          "' != chart trade symbol '", instruments.chart,
                          "' after normalization. Position snapshots and MFE/MAE are keyed on the "
                          "trade symbol and will NOT match this fill's trades (phantom 'live now' "
                          "rows, missing excursion). Check the chart's Trade and Current Quote "
                          "Symbol."})
                      .c_str());
  });
}

}  // namespace

std::optional<int64_t> RoundFillSize(double quantity) noexcept {
  // 2^63 is the first value that no longer fits; it is exact as a double.
  constexpr double kTooLarge = 9223372036854775808.0;
  // The guards apply to the sum that is truncated: quantity + 0.5 can round
  // up to 1.0 for a quantity just below 0.5.
  const double rounded = quantity + 0.5;
  if (!(rounded >= 1.0)) return std::nullopt;       // also NaN
  if (!(rounded < kTooLarge)) return std::nullopt;  // also +infinity
  return static_cast<int64_t>(rounded);
}

void ForwardNextFill(const CallContext& call) {
  const HostView host = call.host;
  const int32_t index = call.state.forwarding.Int<"fill_cursor">();
  const vantle_fill fill = host.GetFill(index);
  const std::string_view account = HostText(fill.account);
  if (!PassesAccountFilter(call, index, account)) {
    SkipFill(call, index);
    return;
  }

  const std::string index_text = IntegerText(index);
  std::string_view side;
  if (fill.side == VANTLE_SIDE_BUY) {
    side = "buy";
  } else if (fill.side == VANTLE_SIDE_SELL) {
    side = "sell";
  } else {
    ReportVerbose(host, call.os,
                  Concat({"Vantle: skipping fill #", index_text, " (BuySell undefined)."}).c_str(),
                  call.inputs.verbose);
    SkipFill(call, index);
    return;
  }

  const std::string timestamp = TimestampText(host.ConvertTime(fill.date_time));
  const Instruments instruments = InstrumentsOf(call, HostText(fill.symbol));
  CheckSymbol(call, instruments);

  const std::optional<int64_t> size = RoundFillSize(fill.quantity);
  if (!size) {
    ReportMessage(host, call.os,
                  Concat({"Vantle: skipping fill #", index_text, " (quantity ",
                          QuantityText(fill.quantity), " rounds to < 1)."})
                      .c_str());
    SkipFill(call, index);
    return;
  }

  // The price's text serves the body and the message alike.
  const std::string price_text = NumberText(fill.price);
  const std::string size_text = IntegerText(*size);
  const std::string fill_id =
      MakeFillId(HostText(fill.identifier), account, fill.order_number, index);
  const std::string body = BuildFillBody(
      {fill_id, instruments.fill, account, side, size_text, JsonNumberText(price_text), timestamp});

  ReportVerbose(host, call.os,
                Concat({"Vantle: forwarding fill #", index_text, "  ", instruments.fill, " ", side,
                        " ", size_text, " @ ", price_text, "  (ts=", timestamp, ")"})
                    .c_str(),
                call.inputs.verbose);

  SubmitPost(call, RequestKind::fill, body.c_str(), index);
}

}  // namespace vantle
