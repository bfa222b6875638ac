// Counts the calls of the global operator new made on the calling thread,
// for tests that check how often code allocates. Linking
// allocation_counter.cpp into a program replaces its global operator new
// and operator delete (both still use malloc and free).
#pragma once

#include <cstdint>

namespace vantle::testing {

// The number of operator new calls on this thread since the program began.
int64_t AllocationsOnThisThread();

// The operator new calls on this thread since the object was made.
class AllocationCounter {
 public:
  AllocationCounter() : start_(AllocationsOnThisThread()) {}
  int64_t Count() const { return AllocationsOnThisThread() - start_; }

 private:
  int64_t start_;
};

}  // namespace vantle::testing
