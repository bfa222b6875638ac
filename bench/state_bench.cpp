// The work that every call of the study does before it knows whether it has
// anything to do: the filter-change check, filter matching and the binding
// hash; and one endpoint resolution from the discovery file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "exchange/endpoint.h"
#include "host_environment.h"
#include "localfiles/platform.h"
#include "memory_host.h"
#include "study/account_filter.h"
#include "study/forwarder_state.h"
#include "study/inputs.h"

namespace {

using vantle::HostView;

// The host's study function is empty, so nothing but the hash is at work. DoNotOptimize makes the
// compiler produce the unused result on every iteration.
void BM_BindingHash(benchmark::State& state) {
  vantle::testing::MemoryHost host([](vantle_host*) {});
  host.trade_account = "Sim1";
  host.trade_symbol = "NQM26";
  host.Call();
  const HostView view(host.Record());
  for (auto _ : state) benchmark::DoNotOptimize(vantle::BindingHash(view));
}
BENCHMARK(BM_BindingHash);

void BM_UnchangedFilterCheck(benchmark::State& state) {
  vantle::testing::MemoryHost host([](vantle_host*) {});
  const HostView view(host.Record());
  const vantle::SystemPlatform os;
  const std::string filter = "Sim1, Acct-7 ,live";
  // Holds the hash of the same text that the loop passes in, cast to the slot's signed 32 bits. If
  // the two differ, the loop no longer measures an unchanged filter.
  host.Int(24) = static_cast<int32_t>(vantle::Djb2Hash(filter));
  for (auto _ : state)
    vantle::CheckAccountFilterChange(view, os, filter, vantle::ForwarderState(view));
}
BENCHMARK(BM_UnchangedFilterCheck);

// The filter has five comma-separated entries. The account, even without its outer blanks, equals
// none of them, though it contains both "and one more" and "live".
void BM_MatchesAccountFilter(benchmark::State& state) {
  const std::string filter = "Sim1, Acct-7 ,live, another account, and one more";
  for (auto _ : state) {
    benchmark::DoNotOptimize(vantle::MatchesAccountFilter(filter, "  and one more - live "));
  }
}
BENCHMARK(BM_MatchesAccountFilter);

// The folder is set up and removed outside the timed loop, but again on each call of this
// function, which the benchmark runner may make several times with different iteration counts.
void BM_ResolveFromDiscoveryFile(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / "vantle-bench-state";
  std::filesystem::create_directories(folder / "Vantle");
  // The stream is a temporary: it is closed at the end of this statement, so the file is complete
  // before the loop reads it.
  std::ofstream(folder / "Vantle" / "sidecar.json", std::ios::binary)
      << R"({"base_url":"http://127.0.0.1:8765","token":"0123456789abcdef0123456789abcdef"})";
  vantle::testing::SetLocalAppData(folder.native());

  vantle::testing::MemoryHost host([](vantle_host*) {});
  host.Call();
  const HostView view(host.Record());
  const vantle::SystemPlatform os;
  // The inputs are read inside the loop, so their cost is part of the figure.
  for (auto _ : state)
    benchmark::DoNotOptimize(
        vantle::ResolveEndpointCredentials(vantle::ReadExchangeInputs(view).overrides, os));
  // Unset before the folder goes, so that later benchmarks in the same process are not pointed at
  // a removed folder.
  vantle::testing::SetLocalAppData(std::nullopt);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ResolveFromDiscoveryFile);

}  // namespace
