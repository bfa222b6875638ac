#include "exchange/hold_excursion.h"

#include <cmath>
#include <limits>

#include "payload/float_price.h"

namespace vantle {

namespace {

// The current price, or the last bar's price when it is not above 0, as
// the host gives it: a 32-bit float. Its decimal (FloatPriceValue) is what
// the hold stores, made only where it is stored.
float ReadPrice(HostView host) noexcept {
  float price = host.LastTradePrice();
  if (!(price > 0.0f) && host.BarCount() >= 1) price = host.BarPrice(host.BarCount() - 1);
  return price;
}

bool UsablePrice(double price) noexcept { return std::isfinite(price) && price > 0.0; }

// A bound of the hold (its high or its low): the stored value, and the
// float whose decimal it is, or 0.0 when it is the position's average
// price. With the float, the comparison needs no conversion: decimals keep
// the order of their floats.
struct HoldBound {
  double& value;
  double& price_float;

  bool Below(float price) const noexcept {
    return price_float > 0.0 ? price > price_float : FloatPriceAbove(price, value);
  }
  bool Above(float price) const noexcept {
    return price_float > 0.0 ? price < price_float : FloatPriceBelow(price, value);
  }
  void SetPrice(float price) const noexcept {
    value = FloatPriceValue(price);
    price_float = price;
  }
  void SetAverage(double average) const noexcept {
    value = average;
    price_float = 0.0;
  }
};

HoldBound HighOf(const HoldTracker& hold) noexcept {
  return {hold.Double<"hold_high_price">(), hold.Double<"hold_high_float">()};
}
HoldBound LowOf(const HoldTracker& hold) noexcept {
  return {hold.Double<"hold_low_price">(), hold.Double<"hold_low_float">()};
}

void StartHold(const HoldTracker& hold, float price, double time) noexcept {
  HighOf(hold).SetPrice(price);
  LowOf(hold).SetPrice(price);
  hold.Double<"hold_high_time">() = time;
  hold.Double<"hold_low_time">() = time;
}

// A reading that holds a position at a usable price: a hold begins, or the
// one held goes on.
void ReadHeldPosition(HostView host, const HoldTracker& hold, const vantle_position& position,
                      float price) {
  // The reading's time is needed only where a price is stored.
  const auto reading_time = [host] { return DayCount(host.ConvertTime(host.CurrentTime())); };
  if (hold.Int<"position_seen">() == 0) {
    // The position was already open when tracking began: its average
    // price stands for the part of the hold that was not seen.
    StartHold(hold, price, reading_time());
    const double average = position.average_price;
    if (UsablePrice(average)) {
      const double value = FloatPriceValue(price);
      if (average > value) HighOf(hold).SetAverage(average);
      if (value > average) LowOf(hold).SetAverage(average);
    }
    hold.Int<"hold_partial">() = 1;
    hold.Int<"hold_tracked">() = 1;
  } else if (hold.Int<"previous_net">() == 0) {
    StartHold(hold, price, reading_time());
    hold.Int<"hold_partial">() = 0;
    hold.Int<"hold_tracked">() = 1;
  } else {
    // The hold goes on, through size changes and reversals alike; an
    // equal price keeps the earlier time.
    if (const HoldBound high = HighOf(hold); high.Below(price)) {
      high.SetPrice(price);
      hold.Double<"hold_high_time">() = reading_time();
    }
    if (const HoldBound low = LowOf(hold); low.Above(price)) {
      low.SetPrice(price);
      hold.Double<"hold_low_time">() = reading_time();
    }
  }
}

// A flat reading after a position: the hold that ended waits, with its
// excursion, for the flat snapshot.
void EndHold(const HoldTracker& hold) noexcept {
  if (hold.Int<"hold_tracked">() != 0) {
    hold.Int<"excursion_partial">() = hold.Int<"hold_partial">();
    hold.Int<"excursion_pending">() = 1;
  }
  hold.Int<"hold_tracked">() = 0;
  hold.Int<"hold_partial">() = 0;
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
  const HoldTracker& hold = call.state.hold;
  if (std::isnan(chart.position.quantity)) return;  // says nothing about the position
  // The references stay valid for the whole call; this runs on every call,
  // so each is obtained once.
  int32_t& position_seen = hold.Int<"position_seen">();
  int32_t& previous_net = hold.Int<"previous_net">();
  if (chart.net != 0) {
    const float price = ReadPrice(call.host);
    if (!UsablePrice(price)) return;  // no price to judge the hold by
    ReadHeldPosition(call.host, hold, chart.position, price);
  } else if (position_seen != 0 && previous_net != 0) {
    EndHold(hold);
  }
  previous_net = chart.net;
  position_seen = 1;
}

}  // namespace vantle
