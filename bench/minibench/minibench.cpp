/*
 * Runs the benchmark functions named by BENCHMARK and prints the wall time per iteration. The
 * macro's static Registration objects fill one shared list during static initialisation; main then
 * walks it in registration order and skips the names the filter does not match. For each
 * repetition, TimeOneRun calls the function with a fresh State until one run is long enough.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"

namespace benchmark {
namespace {

struct Entry {
  const char* name;
  internal::Function function;
};

// A static local is built on first use, so the list exists even when another source file's
// Registration runs before this file's own statics are initialised.
std::vector<Entry>& Registry() {
  static std::vector<Entry> entries;
  return entries;
}

// Seconds per iteration of one run that lasts at least min_time.
double TimeOneRun(internal::Function function, double min_time) {
  uint64_t iterations = 1;
  for (;;) {
    State state(iterations);
    function(state);
    const double seconds = state.seconds();
    // The cap of 2^40 iterations ends the search for a body too short to reach min_time.
    if (seconds >= min_time || iterations >= (uint64_t{1} << 40))
      return seconds / static_cast<double>(iterations);
    // Aim a little past min_time, growing at most tenfold per step.
    const double factor = seconds > 0 ? std::min(10.0, 1.4 * min_time / seconds) : 10.0;
    // With min_time 0.5, 1000 iterations in 0.1 s give a factor of 7, so 7000 follow. The +1
    // guarantees progress where truncation would not: 1 iteration in 0.4 s gives 1.75, cut to 1,
    // so 2 are run.
    iterations =
        std::max(iterations + 1, static_cast<uint64_t>(static_cast<double>(iterations) * factor));
  }
}

// Gives the text after "name=", as a pointer into argument, or null. The '=' must follow at once,
// so a longer flag with the same beginning does not match.
const char* Flag(const char* argument, const char* name) {
  const std::size_t length = std::strlen(name);
  return std::strncmp(argument, name, length) == 0 && argument[length] == '='
             ? argument + length + 1
             : nullptr;
}

}  // namespace

internal::Registration::Registration(const char* name, Function function) {
  Registry().push_back({name, function});
}

}  // namespace benchmark

int main(int argc, char** argv) {
  std::regex filter(".*");
  int repetitions = 1;
  double min_time = 0.5;
  for (int i = 1; i < argc; ++i) {
    if (const char* value = benchmark::Flag(argv[i], "--benchmark_filter"))
      filter = std::regex(value);
    if (const char* value = benchmark::Flag(argv[i], "--benchmark_repetitions"))
      repetitions = std::max(1, std::atoi(value));
    if (const char* value = benchmark::Flag(argv[i], "--benchmark_min_time"))
      min_time = std::atof(value);
  }
  std::printf("%-40s %14s\n", "Benchmark", "Time");
  for (const auto& entry : benchmark::Registry()) {
    if (!std::regex_search(entry.name, filter)) continue;
    std::vector<double> times;
    for (int r = 0; r < repetitions; ++r) {
      times.push_back(benchmark::TimeOneRun(entry.function, min_time));
      std::printf("%-40s %11.1f ns\n", entry.name, times.back() * 1e9);
    }
    if (repetitions > 1) {
      // For an even count this takes the upper of the two middle times: of four, the third
      // smallest.
      std::sort(times.begin(), times.end());
      const std::string name = std::string(entry.name) + "_median";
      std::printf("%-40s %11.1f ns\n", name.c_str(), times[times.size() / 2] * 1e9);
    }
  }
  return 0;
}
