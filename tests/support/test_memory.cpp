/*
 * Supplies both allocators of a test program from one place: operator new and delete over malloc,
 * and the platform's GlobalAlloc and GlobalFree over calloc. Both ask ShouldFail first, so
 * AllocationFaults numbers heap and global allocations in one sequence. Live blocks are counted
 * separately for each kind, and only global memory is also recorded as events.
 */
#include "tests/support/test_memory.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/global_memory.h"

namespace torvane::testing {

namespace {

std::atomic<long> liveGlobal{0};
std::atomic<long> liveHeap{0};

// Recording must not allocate, or it would count and fail itself.
std::array<GlobalEvent, 4096> events;
// Entries in use; once all 4096 are taken, later events are dropped until ClearGlobalEvents.
std::size_t eventCount = 0;

bool armed = false;
long failIndex = -1;
long seen = 0;
bool failed = false;

void Record(GlobalEvent event) {
  if (eventCount < events.size())
    events[eventCount++] = event;
}

bool ShouldFail() {
  if (!armed)
    return false;
  // Counts the call even when it passes, so a run with a negative index tells through Allocations
  // how many indexes there are to fail.
  if (seen++ != failIndex)
    return false;
  failed = true;
  return true;
}

void *Allocate(std::size_t bytes) {
  // Asked before malloc, so a refused allocation never enters the live count.
  if (ShouldFail())
    return nullptr;
  void *block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block != nullptr)
    ++liveHeap;
  return block;
}

void Release(void *block) {
  if (block == nullptr)
    return;
  --liveHeap;
  std::free(block);
}

} // namespace

std::vector<GlobalEvent> GlobalEvents() {
  // The returned vector allocates through the operator new below: it counts as a live heap block,
  // and takes an index while faults are armed.
  return std::vector<GlobalEvent>(events.begin(), events.begin() + eventCount);
}

void ClearGlobalEvents() { eventCount = 0; }

long LiveGlobalBlocks() { return liveGlobal; }
long LiveHeapBlocks() { return liveHeap; }

AllocationFaults::AllocationFaults(long failAt) {
  failIndex = failAt;
  seen = 0;
  failed = false;
  armed = true;
}

AllocationFaults::~AllocationFaults() { armed = false; }

long AllocationFaults::Allocations() const { return seen; }
bool AllocationFaults::Failed() const { return failed; }

} // namespace torvane::testing

namespace torvane::platform {

using torvane::testing::GlobalEvent;

void *GlobalAlloc(unsigned flags, std::size_t bytes) noexcept {
  if (torvane::testing::ShouldFail())
    return nullptr;
  // Zero-filled whatever the flags say; they are only recorded. The event keeps the requested
  // size, even when 0 bytes became 1.
  void *block = std::calloc(1, bytes == 0 ? 1 : bytes);
  if (block != nullptr) {
    ++torvane::testing::liveGlobal;
    torvane::testing::Record({GlobalEvent::Allocated, block, bytes, flags});
  }
  return block;
}

void *GlobalFree(void *block) noexcept {
  // Recorded even for null, so a test can see a needless call; the live count changes only for a
  // real block.
  torvane::testing::Record({GlobalEvent::Released, block, 0, 0});
  if (block != nullptr) {
    --torvane::testing::liveGlobal;
    std::free(block);
  }
  return nullptr;
}

} // namespace torvane::platform

void *operator new(std::size_t bytes) {
  if (void *block = torvane::testing::Allocate(bytes))
    return block;
  // The throwing form turns a planted failure into bad_alloc, while the nothrow forms return the
  // null itself.
  throw std::bad_alloc();
}
void *operator new[](std::size_t bytes) { return operator new(bytes); }
void *operator new(std::size_t bytes, const std::nothrow_t &) noexcept {
  return torvane::testing::Allocate(bytes);
}
void *operator new[](std::size_t bytes, const std::nothrow_t &) noexcept {
  return torvane::testing::Allocate(bytes);
}
// Every form of delete ends in the same Release, since every form of new takes its block from
// malloc.
void operator delete(void *block) noexcept { torvane::testing::Release(block); }
void operator delete[](void *block) noexcept { torvane::testing::Release(block); }
void operator delete(void *block, std::size_t) noexcept { torvane::testing::Release(block); }
void operator delete[](void *block, std::size_t) noexcept { torvane::testing::Release(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept {
  torvane::testing::Release(block);
}
void operator delete[](void *block, const std::nothrow_t &) noexcept {
  torvane::testing::Release(block);
}
