// Replaces the global operator new/delete of the test program with
// malloc/free plus a per-thread count for AllocationCounter and the failure
// that AllocationFailure arranges.
#include "support/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace vantle::testing {
namespace {
// Stays set during a pause, while current_count goes null; that null alone turns counting off.
thread_local AllocationCounter* current_counter = nullptr;
thread_local int64_t* current_count = nullptr;
// Counted allocations left until the one that fails; 0: none fails.
thread_local int64_t allocations_until_failure = 0;
thread_local bool* failure_came = nullptr;

// Counts a counted allocation; true when it is the one that fails.
bool CountAllocation() {
  // With no counter alive, or during a pause, the failure countdown stands still too.
  if (current_count == nullptr) return false;
  ++*current_count;
  // Starting from 3, the countdown goes 2, 1, 0 and the third call fails; it then rests at 0, so
  // later calls succeed.
  if (allocations_until_failure == 0 || --allocations_until_failure != 0) return false;
  if (failure_came != nullptr) *failure_came = true;
  return true;
}

void* Allocate(std::size_t size) {
  if (CountAllocation()) throw std::bad_alloc();
  // malloc(0) may return null, which would look like exhausted memory here.
  void* memory = std::malloc(size != 0 ? size : 1);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
}  // namespace

// A nested counter takes over the counting: its allocations are not added to outer_, so counters
// must end in reverse order.
AllocationCounter::AllocationCounter() noexcept : outer_(current_counter) {
  current_counter = this;
  current_count = &count_;
}

AllocationCounter::~AllocationCounter() {
  current_counter = outer_;
  current_count = outer_ != nullptr ? &outer_->count_ : nullptr;
}

AllocationFailure::AllocationFailure(int64_t n) noexcept {
  allocations_until_failure = n;
  failure_came = &failed_;
}

AllocationFailure::~AllocationFailure() {
  // Disarms a failure that never came; failure_came would otherwise point into a dead object.
  allocations_until_failure = 0;
  failure_came = nullptr;
}

// A nested pause saves null, so its end leaves the outer pause in force.
AllocationPause::AllocationPause() noexcept : paused_(current_count) { current_count = nullptr; }

AllocationPause::~AllocationPause() { current_count = paused_; }

}  // namespace vantle::testing

void* operator new(std::size_t size) { return vantle::testing::Allocate(size); }
void* operator new[](std::size_t size) { return vantle::testing::Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // Reports failure by null, since a throw out of this noexcept function would terminate the
  // program.
  if (vantle::testing::CountAllocation()) return nullptr;
  return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
// Every form of new gets its memory from malloc, so each delete must use free.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
