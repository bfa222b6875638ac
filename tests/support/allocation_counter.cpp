// Replaces the global operator new/delete of the test program with
// malloc/free plus a per-thread count for AllocationCounter.
#include "support/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace vantle::testing {
namespace {
thread_local AllocationCounter* current_counter = nullptr;
thread_local int64_t* current_count = nullptr;

void* Allocate(std::size_t size) {
  if (current_count != nullptr) ++*current_count;
  void* memory = std::malloc(size != 0 ? size : 1);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
}  // namespace

AllocationCounter::AllocationCounter() noexcept : outer_(current_counter) {
  current_counter = this;
  current_count = &count_;
}

AllocationCounter::~AllocationCounter() {
  current_counter = outer_;
  current_count = outer_ != nullptr ? &outer_->count_ : nullptr;
}

AllocationPause::AllocationPause() noexcept : paused_(current_count) { current_count = nullptr; }

AllocationPause::~AllocationPause() { current_count = paused_; }

}  // namespace vantle::testing

void* operator new(std::size_t size) { return vantle::testing::Allocate(size); }
void* operator new[](std::size_t size) { return vantle::testing::Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (vantle::testing::current_count != nullptr) ++*vantle::testing::current_count;
  return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
