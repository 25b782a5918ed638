#include "platform/global_memory.h"

#include <cstdlib>

namespace torvane::platform {

// Only fixed blocks are ever asked for, and calloc's are always zero-filled.
void *GlobalAlloc(unsigned, std::size_t bytes) noexcept { return std::calloc(1, bytes); }

void *GlobalFree(void *block) noexcept {
  std::free(block);
  return nullptr;
}

} // namespace torvane::platform
