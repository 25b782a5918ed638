// The test programs' allocators: every allocation (operator new, and global
// memory where the recording allocator is linked) counted, with one of them
// made to fail on request; global memory recorded block by block.
#ifndef TORVANE_TESTS_SUPPORT_TEST_MEMORY_H
#define TORVANE_TESTS_SUPPORT_TEST_MEMORY_H

#include <cstddef>
#include <vector>

namespace torvane::testing {

// counting_heap.cpp: operator new and delete of the whole program.
long LiveHeapBlocks();

// While it lives, counts the allocations made and fails the one with the
// index failAt (0 is the first); a negative failAt fails none.
class AllocationFaults {
public:
  explicit AllocationFaults(long failAt);
  ~AllocationFaults();
  AllocationFaults(const AllocationFaults &) = delete;
  AllocationFaults &operator=(const AllocationFaults &) = delete;

  long Allocations() const;
  bool Failed() const;
};

// Counts one allocation; true when it is the one to fail.
bool AllocationFails();

// recording_global_memory.cpp: the library's global memory.
struct GlobalEvent {
  enum Kind { Allocated, Released } kind;
  const void *block;
  std::size_t bytes; // of an allocation
  unsigned flags;    // of an allocation
};

// The global-memory calls since the last ClearGlobalEvents, in order.
std::vector<GlobalEvent> GlobalEvents();
void ClearGlobalEvents();
long LiveGlobalBlocks();

} // namespace torvane::testing

#endif
