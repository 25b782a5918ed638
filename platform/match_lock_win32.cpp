// Matches served one at a time by a critical section, made at process
// attach and deleted at detach. On Windows XP making one can fail when
// memory is short; the library then makes no filter object either, and no
// match takes the lock.
#include "platform/match_lock.h"

#include <windows.h>

namespace torvane::platform {
namespace {

CRITICAL_SECTION g_matchLock;
// Written only under the loader's lock, at attach and detach, while no
// export runs.
bool g_made = false;

// A short spin before waiting: a match holds the lock for microseconds.
constexpr DWORD kSpinCount = 4000;

} // namespace

bool MakeMatchLock() noexcept {
  g_made = InitializeCriticalSectionAndSpinCount(&g_matchLock, kSpinCount) != FALSE;
  return g_made;
}

void DeleteMatchLock() noexcept {
  g_made = false;
  DeleteCriticalSection(&g_matchLock);
}

MatchTurn::MatchTurn() : held_(g_made) {
  if (held_)
    EnterCriticalSection(&g_matchLock);
}

MatchTurn::~MatchTurn() {
  if (held_)
    LeaveCriticalSection(&g_matchLock);
}

} // namespace torvane::platform
