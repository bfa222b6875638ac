// Nanoseconds per study call that has nothing to do, against the in-memory
// host (whose persistent values are plain arrays, so the figure is the
// study's own).
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

#include "host_environment.h"
#include "localfiles/platform.h"
#include "memory_host.h"
#include "study/driver.h"
#include "study/inputs.h"

namespace {

using vantle::testing::MemoryHost;

struct IdleSession {
  vantle::SystemPlatform os;
  MemoryHost host{[this](vantle_host* record) { vantle::RunStudy(record, os); }};

  IdleSession() {
    // Without LOCALAPPDATA (Wine sets it) the start-up message writes no file.
    vantle::testing::SetLocalAppData(std::nullopt);
    host.DefaultsCall();
    host.SetText(vantle::kInputBaseUrlOverride, "http://127.0.0.1:1");
    host.SetText(vantle::kInputTokenOverride, "bench-token");
    host.trade_account = "Sim1";
    host.chart_symbol = "NQM26";
    host.position = {1.0, 100.0};
    host.last_trade_price = 100.25f;
  }
};

// Runs the study in a state reached by prepare, then measures calls.
void MeasureIdle(benchmark::State& state, const std::function<void(IdleSession&)>& prepare) {
  auto session = std::make_unique<IdleSession>();
  prepare(*session);
  for (auto _ : state) {
    session->host.Call();
  }
}

void BM_IdleDisabled(benchmark::State& state) {
  MeasureIdle(state, [](IdleSession& s) { s.host.SetYesNo(vantle::kInputEnabled, false); });
}

void BM_IdleNoFills(benchmark::State& state) {
  MeasureIdle(state, [](IdleSession& s) { s.host.Call(); });
}

void BM_IdleRequestInFlight(benchmark::State& state) {
  MeasureIdle(state, [](IdleSession& s) {
    s.host.Call();
    s.host.AddFill({.symbol = "NQM26", .account = "Sim1", .side = 1, .quantity = 1, .price = 1});
    s.host.Call();
  });
}

void BM_IdleRetryGateClosed(benchmark::State& state) {
  MeasureIdle(state, [](IdleSession& s) {
    s.host.Call();
    s.host.AddFill({.symbol = "NQM26", .account = "Sim1", .side = 1, .quantity = 1, .price = 1});
    s.host.Call();
    s.host.Answer("<html>503</html>");
    s.host.Call();
  });
}

void BM_IdleAllAnswered(benchmark::State& state) {
  MeasureIdle(state, [](IdleSession& s) {
    s.host.Call();
    s.host.AddFill({.symbol = "NQM26", .account = "Sim1", .side = 1, .quantity = 1, .price = 1});
    s.host.auto_answer = R"({"status":"accepted"})";
    s.host.Call(4);
  });
}

// The in-memory host's own share of every figure: a call of a study that
// does nothing.
void BM_HostOnly(benchmark::State& state) {
  MemoryHost host([](vantle_host*) {});
  for (auto _ : state) host.Call();
}

BENCHMARK(BM_HostOnly);
BENCHMARK(BM_IdleDisabled);
BENCHMARK(BM_IdleNoFills);
BENCHMARK(BM_IdleRequestInFlight);
BENCHMARK(BM_IdleRetryGateClosed);
BENCHMARK(BM_IdleAllAnswered);

}  // namespace
