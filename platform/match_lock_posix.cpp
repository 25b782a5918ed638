// Matches served one at a time by a standard mutex, which is ready from
// the library's load on and needs no making or deleting of its own.
#include "platform/match_lock.h"

#include <mutex>

namespace torvane::platform {
namespace {

std::mutex g_matchLock;

} // namespace

bool MakeMatchLock() noexcept { return true; }

void DeleteMatchLock() noexcept {}

MatchTurn::MatchTurn() { g_matchLock.lock(); }

MatchTurn::~MatchTurn() { g_matchLock.unlock(); }

} // namespace torvane::platform
