/*
 * Replaces the program's operator new and delete with malloc and free, counting the live blocks
 * and failing one chosen allocation on request. AllocationFaults arms the shared state below, and
 * AllocationFails numbers each allocation against it; the recording global memory asks the same
 * function, so both kinds share one sequence.
 */
#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/support/test_memory.h"

namespace torvane::testing {

namespace {

std::atomic<long> liveHeap{0};

bool armed = false;
long failIndex = -1;
long seen = 0;
bool failed = false;

void *Allocate(std::size_t bytes) {
  if (AllocationFails())
    return nullptr;
  // malloc may return null for 0 bytes, which would look like a failure, so one byte is requested.
  void *block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block != nullptr)
    ++liveHeap;
  return block;
}

void Release(void *block) {
  // Deleting null is legal and must not lower the count.
  if (block == nullptr)
    return;
  --liveHeap;
  std::free(block);
}

} // namespace

bool AllocationFails() {
  if (!armed)
    return false;
  // With failIndex 2 the calls seeing 0 and 1 pass and the third fails; a negative index never
  // matches.
  if (seen++ != failIndex)
    return false;
  failed = true;
  return true;
}

long LiveHeapBlocks() { return liveHeap; }

AllocationFaults::AllocationFaults(long failAt) {
  failIndex = failAt;
  seen = 0;
  failed = false;
  armed = true;
}

// Only disarms: the state is global, so one object at a time can be in use.
AllocationFaults::~AllocationFaults() { armed = false; }

long AllocationFaults::Allocations() const { return seen; }
bool AllocationFaults::Failed() const { return failed; }

} // namespace torvane::testing

using torvane::testing::Allocate;
using torvane::testing::Release;

void *operator new(std::size_t bytes) {
  if (void *block = Allocate(bytes))
    return block;
  throw std::bad_alloc();
}
void *operator new[](std::size_t bytes) { return operator new(bytes); }
void *operator new(std::size_t bytes, const std::nothrow_t &) noexcept { return Allocate(bytes); }
void *operator new[](std::size_t bytes, const std::nothrow_t &) noexcept { return Allocate(bytes); }
void operator delete(void *block) noexcept { Release(block); }
void operator delete[](void *block) noexcept { Release(block); }
void operator delete(void *block, std::size_t) noexcept { Release(block); }
void operator delete[](void *block, std::size_t) noexcept { Release(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { Release(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { Release(block); }
