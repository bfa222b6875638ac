// The payload texts beside plain snprintf versions of the same texts, and
// beside floors: the same bytes written into one buffer with the pieces
// copied as they are (no escaping needed in the example) and to_chars for
// the numbers.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "payload/bodies.h"
#include "payload/date_time.h"
#include "payload/json_text.h"
#include "payload_floors.h"

namespace {

using vantle::OutgoingFill;
using vantle::floors::WriteFillBodyFloor;

OutgoingFill ExampleFill() {
  OutgoingFill fill;
  fill.fill_id = "SC:Sim1:1234:7";
  fill.instrument = "NQ 06-26";
  fill.account = "Sim1";
  fill.side = "buy";
  fill.size = 2;
  fill.price = 21543.25;
  fill.timestamp = "2026-03-15T14:30:05.123Z";
  return fill;
}

vantle::PositionSnapshot ExampleFlatSnapshot() {
  vantle::PositionSnapshot snapshot;
  snapshot.instrument = "NQ 06-26";
  snapshot.account = "Sim1";
  snapshot.timestamp = "2026-03-15T14:45:00.000Z";
  snapshot.excursion = vantle::HoldExcursion{21560.5, "2026-03-15T14:40:12.250Z", 21530,
                                             "2026-03-15T14:35:01.004Z", true};
  return snapshot;
}

constexpr double kPrices[] = {21543.25, 4500.5,    19876.123456789, 0.0,
                              1.1,      101.03125, 5123.75,         1.0 / 3.0};
constexpr int64_t kTimes[] = {3982746605123456, 3982746605999999, 3161030399999000,
                              3918360600000000};

// What the same texts take when written with the C formatter.
std::string SnprintfNumberText(double value) {
  char buffer[64];
  const int length = std::snprintf(buffer, sizeof buffer, "%.10g", value);
  std::string text(buffer, static_cast<size_t>(length));
  for (char& c : text)
    if (c == ',') c = '.';
  return text;
}

std::string SnprintfTimestampText(int64_t host_date_time) {
  const vantle::CalendarFields f = vantle::BreakDownDateTime(host_date_time);
  char buffer[40];
  const int length =
      std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", f.year, f.month,
                    f.day, f.hour, f.minute, f.second, f.millisecond);
  return std::string(buffer, static_cast<size_t>(length));
}

std::string SnprintfFillBody(const OutgoingFill& fill) {
  char buffer[1024];
  const int length = std::snprintf(
      buffer, sizeof buffer,
      R"({"fill_id":"%s","instrument":"%s","account":"%s","side":"%s","size":%lld,"price":%.10g,"timestamp":"%s"})",
      vantle::JsonEscape(fill.fill_id).c_str(), vantle::JsonEscape(fill.instrument).c_str(),
      vantle::JsonEscape(fill.account).c_str(), vantle::JsonEscape(fill.side).c_str(),
      static_cast<long long>(fill.size), fill.price, vantle::JsonEscape(fill.timestamp).c_str());
  return std::string(buffer, static_cast<size_t>(length));
}

// ---- the study's texts (floors: payload_floors.h) ----

void BM_BuildFillBody(benchmark::State& state) {
  const OutgoingFill fill = ExampleFill();
  for (auto _ : state) benchmark::DoNotOptimize(vantle::BuildFillBody(fill));
}
BENCHMARK(BM_BuildFillBody);

void BM_BuildFillBodyFloor(benchmark::State& state) {
  const OutgoingFill fill = ExampleFill();
  for (auto _ : state) benchmark::DoNotOptimize(vantle::floors::FillBodyFloorText(fill));
}
BENCHMARK(BM_BuildFillBodyFloor);

// The form that a send uses: the body in place, no string.
void BM_WriteFillBody(benchmark::State& state) {
  const OutgoingFill fill = ExampleFill();
  const vantle::FillBodyParts parts{fill.fill_id, fill.instrument, fill.account,  fill.side,
                                    fill.size,    "21543.25",      fill.timestamp};
  for (auto _ : state) {
    vantle::BodyText body;
    char price[vantle::kNumberTextCapacity];
    vantle::FillBodyParts with_price = parts;
    with_price.price_json = std::string_view(price, vantle::FormatJsonNumber(fill.price, price));
    vantle::WriteFillBody(with_price, &body);
    benchmark::DoNotOptimize(body.data());
  }
}
BENCHMARK(BM_WriteFillBody);

void BM_WriteFillBodyFloor(benchmark::State& state) {
  const OutgoingFill fill = ExampleFill();
  for (auto _ : state) {
    char buffer[512];
    benchmark::DoNotOptimize(WriteFillBodyFloor(fill, buffer));
    benchmark::DoNotOptimize(buffer);
  }
}
BENCHMARK(BM_WriteFillBodyFloor);

void BM_BuildFillBodySnprintf(benchmark::State& state) {
  const OutgoingFill fill = ExampleFill();
  for (auto _ : state) benchmark::DoNotOptimize(SnprintfFillBody(fill));
}
BENCHMARK(BM_BuildFillBodySnprintf);

void BM_BuildPositionBody(benchmark::State& state) {
  const vantle::PositionSnapshot snapshot = ExampleFlatSnapshot();
  for (auto _ : state) benchmark::DoNotOptimize(vantle::BuildPositionBody(snapshot));
}
BENCHMARK(BM_BuildPositionBody);

void BM_TimestampText(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(vantle::TimestampText(kTimes[i++ % std::size(kTimes)]));
}
BENCHMARK(BM_TimestampText);

void BM_TimestampTextFloor(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(vantle::floors::TimestampFloorText(kTimes[i++ % std::size(kTimes)]));
}
BENCHMARK(BM_TimestampTextFloor);

void BM_TimestampTextSnprintf(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(SnprintfTimestampText(kTimes[i++ % std::size(kTimes)]));
}
BENCHMARK(BM_TimestampTextSnprintf);

void BM_NumberText(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(vantle::NumberText(kPrices[i++ % std::size(kPrices)]));
}
BENCHMARK(BM_NumberText);

void BM_NumberTextSnprintf(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(SnprintfNumberText(kPrices[i++ % std::size(kPrices)]));
}
BENCHMARK(BM_NumberTextSnprintf);

}  // namespace
