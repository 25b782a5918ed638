// The test programs' allocators: global memory recorded block by block, and
// every allocation (operator new and global memory alike) counted, with one
// of them made to fail on request.
#ifndef TORVANE_TESTS_SUPPORT_TEST_MEMORY_H
#define TORVANE_TESTS_SUPPORT_TEST_MEMORY_H

#include <cstddef>
#include <vector>

namespace torvane::testing {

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

} // namespace torvane::testing

#endif
