/*
 * Creates and destroys the shared filter object.
 */
#include "interface/lifetime.h"

#include <new>

#include "filter/CFilterHalvex.h"

namespace torvane {

CFilter *g_filter = nullptr;

void ProcessAttach() noexcept { g_filter = new (std::nothrow) CFilterHalvex; }

void ProcessDetach() noexcept {
  delete g_filter;
  // Makes a later match answer 0 instead of using the deleted object.
  g_filter = nullptr;
}

} // namespace torvane
