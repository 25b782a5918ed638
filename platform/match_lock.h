// The lock that serves matches one at a time: the one filter object keeps
// the latest match's entries, so two matches at once would rewrite each
// other's lists. It is made at process attach, before the filter object,
// and deleted at process detach, after it; detach destroys the object
// while holding it, so that a match still running on another thread (a
// host that exits with its threads busy) ends first, and later ones find
// no object.
#ifndef TORVANE_PLATFORM_MATCH_LOCK_H
#define TORVANE_PLATFORM_MATCH_LOCK_H

namespace torvane::platform {

// False when the lock cannot be made; then nothing may take it.
bool MakeMatchLock() noexcept;
void DeleteMatchLock() noexcept;

// Holds the lock for as long as it lives, where it was made: a second
// match waits until the first has handed its results over. Where taking it
// can fail, that throws, and the export's wrapper answers 0.
class MatchTurn {
public:
  MatchTurn();
  ~MatchTurn();
  MatchTurn(const MatchTurn &) = delete;
  MatchTurn &operator=(const MatchTurn &) = delete;

  // False where the lock was never made (attach failed): nothing is held
  // and there is no filter object to use.
  bool Held() const { return held_; }

private:
  bool held_;
};

} // namespace torvane::platform

#endif
