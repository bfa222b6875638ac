// Counts the allocations that operator new makes on the calling thread while
// an AllocationCounter is alive, to show that a path allocates nothing.
#pragma once

#include <cstdint>

namespace vantle::testing {

class AllocationCounter {
 public:
  AllocationCounter() noexcept;
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  int64_t count() const noexcept { return count_; }

 private:
  int64_t count_ = 0;
  AllocationCounter* outer_ = nullptr;
};

// Stops the counting on the calling thread for its lifetime, for work that
// is not the study's (the host's copies of what the study hands it, a test
// platform's bookkeeping).
class AllocationPause {
 public:
  AllocationPause() noexcept;
  ~AllocationPause();
  AllocationPause(const AllocationPause&) = delete;
  AllocationPause& operator=(const AllocationPause&) = delete;

 private:
  int64_t* paused_;
};

}  // namespace vantle::testing
