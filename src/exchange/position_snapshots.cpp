#include "exchange/position_snapshots.h"

#include <cmath>
#include <limits>
#include <string>

#include "exchange/reporting.h"
#include "exchange/request.h"
#include "payload/bodies.h"
#include "payload/json_text.h"
#include "payload/symbols.h"
#include "payload/text_concat.h"

namespace vantle {

namespace {

// The current price, or the last bar's price when it is not above 0; the
// host's float as the decimal that it stands for (FloatPriceValue).
double ReadPrice(HostView host) noexcept {
  float price = host.LastTradePrice();
  if (!(price > 0.0f) && host.BarCount() >= 1) price = host.BarPrice(host.BarCount() - 1);
  return FloatPriceValue(price);
}

bool UsablePrice(double price) noexcept { return std::isfinite(price) && price > 0.0; }

void StartHold(const ForwarderState& state, double price, double time) noexcept {
  state.hold.high_price() = price;
  state.hold.low_price() = price;
  state.hold.high_time() = time;
  state.hold.low_time() = time;
}

}  // namespace

vantle_position ReadChartPosition(HostView host) noexcept {
  return host.GetTradePosition(host.ChartTradeSymbolCString(), host.TradeAccountCString());
}

int32_t RoundNetPosition(double quantity) noexcept {
  // Beyond +-2^31 the result is the range's end; inside it the truncated
  // value is exact, and so is the fraction that decides the rounding.
  constexpr double kLimit = 2147483648.0;
  if (std::isnan(quantity)) return 0;
  if (quantity >= kLimit) return std::numeric_limits<int32_t>::max();
  if (quantity <= -kLimit) return std::numeric_limits<int32_t>::min();
  auto rounded = static_cast<int64_t>(quantity);  // toward zero, in range
  const double fraction = quantity - static_cast<double>(rounded);
  if (fraction >= 0.5) ++rounded;  // halves away from zero
  if (fraction <= -0.5) --rounded;
  if (rounded > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (rounded < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(rounded);
}

void TrackExcursion(const ExchangeCall& call, const ChartPosition& chart) {
  const HostView host = call.host;
  const ForwarderState& state = call.state;
  const vantle_position& position = chart.position;
  if (std::isnan(position.quantity)) return;  // says nothing about the position
  const int32_t net = chart.net;
  // The references stay valid for the whole call; this runs on every call,
  // so each is obtained once.
  int32_t& position_seen = state.hold.position_seen();
  int32_t& previous_net = state.hold.previous_net();

  if (net != 0) {
    const double price = ReadPrice(host);
    if (!UsablePrice(price)) return;  // no price to judge the hold by
    // The reading's time is needed only where a price is stored.
    const auto reading_time = [host] { return DayCount(host.ConvertTime(host.CurrentTime())); };
    if (position_seen == 0) {
      // The position was already open when tracking began: its average
      // price stands for the part of the hold that was not seen.
      StartHold(state, price, reading_time());
      const double average = position.average_price;
      if (UsablePrice(average)) {
        if (average > price) state.hold.high_price() = average;
        if (price > average) state.hold.low_price() = average;
      }
      state.hold.partial() = 1;
      state.hold.tracked() = 1;
    } else if (previous_net == 0) {
      StartHold(state, price, reading_time());
      state.hold.partial() = 0;
      state.hold.tracked() = 1;
    } else {
      // The hold goes on, through size changes and reversals alike; an
      // equal price keeps the earlier time.
      double& high = state.hold.high_price();
      if (price > high) {
        high = price;
        state.hold.high_time() = reading_time();
      }
      double& low = state.hold.low_price();
      if (price < low) {
        low = price;
        state.hold.low_time() = reading_time();
      }
    }
    previous_net = net;
    position_seen = 1;
    return;
  }

  if (position_seen != 0 && previous_net != 0) {
    if (state.hold.tracked() != 0) {
      state.hold.excursion_partial() = state.hold.partial();
      state.hold.excursion_pending() = 1;
    }
    state.hold.tracked() = 0;
    state.hold.partial() = 0;
  }
  previous_net = 0;
  position_seen = 1;
}

namespace {

// Builds the snapshot of the chart's net position and hands it to SubmitPost.
void SendPositionSnapshot(const ExchangeCall& call, const ChartPosition& chart) {
  const int32_t net = chart.net;
  const HostView host = call.host;
  const ForwarderState& state = call.state;
  const vantle_position& position = chart.position;

  // Each number is formatted once, for the message, and its JSON form taken
  // from that text for the body.
  const std::string net_text = IntegerText(net);
  const std::string average_text = NumberText(net != 0 ? position.average_price : 0.0);
  const std::string_view symbol = host.ChartTradeSymbol();
  const std::string instrument =
      call.inputs.normalize_symbol ? NormalizeFuturesSymbol(symbol) : std::string(symbol);
  const std::string timestamp = TimestampText(host.ConvertTime(host.CurrentTime()));
  PositionBodyParts snapshot;
  snapshot.instrument = instrument;
  snapshot.account = host.TradeAccount();
  snapshot.net_position = net_text;
  snapshot.average_price_json = JsonNumberText(average_text);
  snapshot.timestamp = timestamp;
  std::string high_text, low_text, high_ts, low_ts;
  if (net == 0 && state.hold.excursion_pending() != 0) {
    high_text = NumberText(state.hold.high_price());
    low_text = NumberText(state.hold.low_price());
    high_ts = TimestampText(HostDateTimeFromDayCount(state.hold.high_time()));
    low_ts = TimestampText(HostDateTimeFromDayCount(state.hold.low_time()));
    snapshot.has_excursion = true;
    snapshot.high_price_json = JsonNumberText(high_text);
    snapshot.high_ts = high_ts;
    snapshot.low_price_json = JsonNumberText(low_text);
    snapshot.low_ts = low_ts;
    snapshot.partial = state.hold.excursion_partial() != 0;
  }
  const std::string body = BuildPositionBody(snapshot);

  if (snapshot.has_excursion) {
    ReportVerbose(host, call.os,
                  Concat({"Vantle: emitting position snapshot (net=", net_text,
                          ", avg=", average_text, ", ts=", timestamp, ") with ",
                          snapshot.partial ? "PARTIAL " : "", "hold excursion [high=", high_text,
                          " @ ", high_ts, ", low=", low_text, " @ ", low_ts, "]."})
                      .c_str(),
                  call.inputs.verbose);
  } else {
    ReportVerbose(host, call.os,
                  Concat({"Vantle: emitting position snapshot (net=", net_text,
                          ", avg=", average_text, ", ts=", timestamp, ")."})
                      .c_str(),
                  call.inputs.verbose);
  }
  SubmitPost(call, RequestKind::position, body.c_str(), net);
}

}  // namespace

void EmitPositionSnapshot(const ExchangeCall& call, const ChartPosition& chart) {
  if (!chart.account_passes) return;
  if (std::isnan(chart.position.quantity)) return;  // no snapshot from a reading that says nothing
  const ForwarderState& state = call.state;
  if (state.snapshots.answered() != 0 && state.snapshots.last_answered_net() == chart.net) return;
  SendPositionSnapshot(call, chart);
}

}  // namespace vantle
