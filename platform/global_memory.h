// Global memory: the allocator the library and the host share, so that a
// block allocated here can be released by either side. On Windows these are
// the kernel's GlobalAlloc and GlobalFree; elsewhere calloc and free, so
// that a host there releases blocks with free.
#ifndef TORVANE_PLATFORM_GLOBAL_MEMORY_H
#define TORVANE_PLATFORM_GLOBAL_MEMORY_H

#include <cstddef>

#if defined(_WIN32)
#include <windows.h>
#else
#define GMEM_FIXED 0x0000u
#define GMEM_ZEROINIT 0x0040u
#endif

namespace torvane::platform {

// Null when the block cannot be had.
void *GlobalAlloc(unsigned flags, std::size_t bytes) noexcept;

// Null when the block was released.
void *GlobalFree(void *block) noexcept;

} // namespace torvane::platform

#endif
