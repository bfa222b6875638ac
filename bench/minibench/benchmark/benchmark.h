// A small stand-in for the part of Google Benchmark that the programs in
// bench/ use, for the Windows build: Debian ships Google Benchmark for the
// build machine only, not for mingw-w64. It runs each registered function
// with a growing number of iterations until a run lasts long enough and
// prints the wall time per iteration (there is no CPU time of its own).
// Flags: --benchmark_filter=<regex>, --benchmark_repetitions=<n> (then the
// median is printed too), --benchmark_min_time=<seconds>; others are ignored.
#pragma once

#include <chrono>
#include <cstdint>

namespace benchmark {

class State {
 public:
  struct __attribute__((unused)) Value {};  // the loop variable, never read
  class Iterator {
   public:
    Iterator(State* state, uint64_t left) : state_(state), left_(left) {}
    Value operator*() const { return {}; }
    void operator++() { --left_; }
    bool operator!=(const Iterator&) {
      if (left_ != 0) return true;
      state_->stop_ = std::chrono::steady_clock::now();
      return false;
    }

   private:
    State* state_;
    uint64_t left_;
  };

  explicit State(uint64_t iterations) : iterations_(iterations) {}
  Iterator begin() {
    start_ = std::chrono::steady_clock::now();
    return Iterator(this, iterations_);
  }
  Iterator end() { return Iterator(this, 0); }

  // The time between a pause and the resume after it is left out.
  void PauseTiming() { paused_at_ = std::chrono::steady_clock::now(); }
  void ResumeTiming() { paused_ += std::chrono::steady_clock::now() - paused_at_; }

  uint64_t iterations() const { return iterations_; }
  double seconds() const { return std::chrono::duration<double>(stop_ - start_ - paused_).count(); }

 private:
  uint64_t iterations_;
  std::chrono::steady_clock::time_point start_{};
  std::chrono::steady_clock::time_point stop_{};
  std::chrono::steady_clock::time_point paused_at_{};
  std::chrono::steady_clock::duration paused_{};
};

template <class T>
inline void DoNotOptimize(T&& value) {
  asm volatile("" : : "m"(value) : "memory");
}

namespace internal {
using Function = void (*)(State&);
struct Registration {
  Registration(const char* name, Function function);
};
}  // namespace internal

}  // namespace benchmark

#define VANTLE_BENCHMARK_JOIN2(a, b) a##b
#define VANTLE_BENCHMARK_JOIN(a, b) VANTLE_BENCHMARK_JOIN2(a, b)
#define BENCHMARK(function)                                                                   \
  static const ::benchmark::internal::Registration VANTLE_BENCHMARK_JOIN(benchmark_,          \
                                                                         __LINE__)(#function, \
                                                                                   function)
