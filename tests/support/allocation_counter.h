// Counts the heap allocations made through operator new on this thread
// while a counter is alive (the test program replaces operator new).
#pragma once

#include <cstddef>

namespace vantle::testing {

class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  // Allocations since the counter was made.
  std::size_t count() const;

 private:
  std::size_t start_;
  bool was_counting_;
};

}  // namespace vantle::testing
