// The library's global memory for the unit suites: calloc and free, with
// every call recorded and each allocation subject to AllocationFaults.
#include <array>
#include <atomic>
#include <cstdlib>

#include "platform/global_memory.h"
#include "tests/support/test_memory.h"

namespace torvane::testing {

namespace {

std::atomic<long> liveGlobal{0};

// Recording must not allocate, or it would count and fail itself.
std::array<GlobalEvent, 4096> events;
std::size_t eventCount = 0;

void Record(GlobalEvent event) {
  if (eventCount < events.size())
    events[eventCount++] = event;
}

} // namespace

std::vector<GlobalEvent> GlobalEvents() {
  return std::vector<GlobalEvent>(events.begin(), events.begin() + eventCount);
}

void ClearGlobalEvents() { eventCount = 0; }

long LiveGlobalBlocks() { return liveGlobal; }

} // namespace torvane::testing

namespace torvane::platform {

using testing::GlobalEvent;

void *GlobalAlloc(unsigned flags, std::size_t bytes) noexcept {
  if (testing::AllocationFails())
    return nullptr;
  void *block = std::calloc(1, bytes == 0 ? 1 : bytes);
  if (block != nullptr) {
    ++testing::liveGlobal;
    testing::Record({GlobalEvent::Allocated, block, bytes, flags});
  }
  return block;
}

void *GlobalFree(void *block) noexcept {
  testing::Record({GlobalEvent::Released, block, 0, 0});
  if (block != nullptr) {
    --testing::liveGlobal;
    std::free(block);
  }
  return nullptr;
}

} // namespace torvane::platform
