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

// Makes the n-th allocation (n from 1) that is counted on the calling
// thread while the object lives throw std::bad_alloc (or give NULL for the
// nothrow form); the ones before and after it succeed. Allocations are
// counted only while an AllocationCounter is alive and not paused.
class AllocationFailure {
 public:
  explicit AllocationFailure(int64_t n) noexcept;  // one at a time
  ~AllocationFailure();
  AllocationFailure(const AllocationFailure&) = delete;
  AllocationFailure& operator=(const AllocationFailure&) = delete;

  bool failed() const noexcept { return failed_; }  // the n-th allocation came

 private:
  bool failed_ = false;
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
