// Matches served one at a time by a standard mutex, ready from the
// library's load on. A host that forks while another of its threads
// matches would leave the child a mutex held by a thread it does not
// have, so the lock is taken around fork and let go on both sides.
#include "platform/match_lock.h"

#include <pthread.h>

#include <mutex>

namespace torvane::platform {
namespace {

std::mutex g_matchLock;

void TakeBeforeFork() { g_matchLock.lock(); }

void LetGoAfterFork() { g_matchLock.unlock(); }

} // namespace

// The handlers of a library's load are dropped when it is unloaded.
bool MakeMatchLock() noexcept {
  return pthread_atfork(TakeBeforeFork, LetGoAfterFork, LetGoAfterFork) == 0;
}

// The mutex lives as long as the library's code; a match after detach
// takes it and finds no filter object.
void DeleteMatchLock() noexcept {}

MatchTurn::MatchTurn() : held_(true) { g_matchLock.lock(); }

MatchTurn::~MatchTurn() { g_matchLock.unlock(); }

} // namespace torvane::platform
