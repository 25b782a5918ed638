#include "interface/lifetime.h"

#include <new>

#include "filter/CFilterHalvex.h"
#include "platform/match_lock.h"

namespace torvane {

CFilter *g_filter = nullptr;

void ProcessAttach() noexcept {
  if (!platform::MakeMatchLock())
    return;
  g_filter = new (std::nothrow) CFilterHalvex;
  if (g_filter == nullptr)
    platform::DeleteMatchLock();
}

void ProcessDetach() noexcept {
  {
    const platform::MatchTurn turn;
    if (!turn.Held() || g_filter == nullptr)
      return;
    delete g_filter;
    g_filter = nullptr;
  }
  platform::DeleteMatchLock();
}

} // namespace torvane
