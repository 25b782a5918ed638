/*
 * Forwards to the kernel's functions; the leading :: keeps the wrappers from calling themselves.
 */
#include "platform/global_memory.h"

namespace torvane::platform {

void *GlobalAlloc(unsigned flags, std::size_t bytes) noexcept {
  return ::GlobalAlloc(flags, bytes);
}

void *GlobalFree(void *block) noexcept { return ::GlobalFree(block); }

} // namespace torvane::platform
