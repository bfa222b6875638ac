// The payload texts of a send: the bodies, a timestamp and a number.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "payload/bodies.h"
#include "payload/float_price.h"
#include "payload/number_text.h"
#include "payload/timestamp_text.h"

namespace {

constexpr double kPrices[] = {21543.25, 4500.5,    19876.123456789, 0.0,
                              1.1,      101.03125, 5123.75,         1.0 / 3.0};
// Microseconds from 1899-12-30: 2026-03-15 14:30:05.123456, the last microsecond of that same
// second, then two leap days, 2000-02-29 23:59:59.999 and 2024-02-29 09:30:00.
constexpr int64_t kTimes[] = {3982746605123456, 3982746605999999, 3161030399999000,
                              3918360600000000};

// The fill body as a send builds it: the price's text, then the body.
void BM_BuildFillBody(benchmark::State& state) {
  for (auto _ : state) {
    // Made inside the loop, so the figure includes formatting the price; the timestamp is
    // ready-made text and its formatting is not counted.
    const std::string price = vantle::NumberText(21543.25);
    benchmark::DoNotOptimize(
        vantle::BuildFillBody({"SC:Sim1:1234:7", "NQ 06-26", "Sim1", "buy", "2",
                               vantle::JsonNumberText(price), "2026-03-15T14:30:05.123Z"}));
  }
}
BENCHMARK(BM_BuildFillBody);

// The snapshot is filled once, before the timed loop, and its numbers and times are already text,
// so the figure covers the building of the body alone.
void BM_BuildPositionBody(benchmark::State& state) {
  vantle::PositionBodyParts snapshot;
  snapshot.instrument = "NQ 06-26";
  snapshot.account = "Sim1";
  snapshot.net_position = "0";
  snapshot.average_price_json = "0";
  snapshot.timestamp = "2026-03-15T14:45:00.000Z";
  snapshot.has_excursion = true;
  snapshot.high_price_json = "21560.5";
  snapshot.high_ts = "2026-03-15T14:40:12.250Z";
  snapshot.low_price_json = "21530";
  snapshot.low_ts = "2026-03-15T14:35:01.004Z";
  snapshot.partial = true;
  for (auto _ : state) benchmark::DoNotOptimize(vantle::BuildPositionBody(snapshot));
}
BENCHMARK(BM_BuildPositionBody);

void BM_TimestampText(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(vantle::TimestampText(kTimes[i++ % std::size(kTimes)]));
}
BENCHMARK(BM_TimestampText);

void BM_NumberText(benchmark::State& state) {
  // The index cycles through the eight prices, so the figure is an average over the mix and shifts
  // when an entry is changed. 1.0 / 3.0 is there as a value with no finite decimal form.
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(vantle::NumberText(kPrices[i++ % std::size(kPrices)]));
}
BENCHMARK(BM_NumberText);

constexpr float kFloatPrices[] = {1.08875f, 21543.25f, 4500.5f, 0.3f, 101.03125f, 5123.75f};

// A host float as the decimal it stands for, which the hold tracker stores.
void BM_FloatPriceValue(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(vantle::FloatPriceValue(kFloatPrices[i++ % std::size(kFloatPrices)]));
}
BENCHMARK(BM_FloatPriceValue);

// A float compared with a bound more than a float's step away: no
// conversion.
void BM_FloatPriceAbove(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    const float price = kFloatPrices[i++ % std::size(kFloatPrices)];
    benchmark::DoNotOptimize(vantle::FloatPriceAbove(price, price * 1.001));
  }
}
BENCHMARK(BM_FloatPriceAbove);

}  // namespace
