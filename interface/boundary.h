// The one way into the library from C: every export runs its body through
// Guarded, so that no exception ever reaches the host. A body that fails
// answers 0, and since bodies write the host's variables only as their last
// step, those stay untouched.
#ifndef TORVANE_INTERFACE_BOUNDARY_H
#define TORVANE_INTERFACE_BOUNDARY_H

#include <cstdint>

// Marks the definition of an export. The Windows export table is the
// module-definition file; elsewhere everything not so marked stays hidden.
#if defined(_WIN32)
#define TORVANE_EXPORT
#else
#define TORVANE_EXPORT __attribute__((visibility("default")))
#endif

namespace torvane {

template <typename Body> std::uint16_t Guarded(Body &&body) noexcept {
  try {
    return body();
  } catch (...) {
    return 0;
  }
}

} // namespace torvane

#endif
