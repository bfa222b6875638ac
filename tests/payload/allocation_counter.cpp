#include "payload/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {

thread_local int64_t allocations_on_this_thread = 0;

}  // namespace

namespace vantle::testing {

int64_t AllocationsOnThisThread() { return allocations_on_this_thread; }

}  // namespace vantle::testing

// The array, nothrow and sized forms of the standard library forward to
// these two, so replacing them counts every ordinary allocation.
void* operator new(std::size_t size) {
  ++allocations_on_this_thread;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void operator delete(void* block) noexcept { std::free(block); }

void operator delete(void* block, std::size_t) noexcept { std::free(block); }
