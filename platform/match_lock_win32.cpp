// Matches served one at a time by a critical section, made at process
// attach and deleted at detach. On Windows XP making one can fail when
// memory is short; the library then makes no filter object either.
#include "platform/match_lock.h"

#include <windows.h>

namespace torvane::platform {
namespace {

CRITICAL_SECTION g_matchLock;

// A short spin before waiting: a match holds the lock for microseconds.
constexpr DWORD kSpinCount = 4000;

} // namespace

bool MakeMatchLock() noexcept {
  return InitializeCriticalSectionAndSpinCount(&g_matchLock, kSpinCount) != FALSE;
}

void DeleteMatchLock() noexcept { DeleteCriticalSection(&g_matchLock); }

MatchTurn::MatchTurn() { EnterCriticalSection(&g_matchLock); }

MatchTurn::~MatchTurn() { LeaveCriticalSection(&g_matchLock); }

} // namespace torvane::platform
