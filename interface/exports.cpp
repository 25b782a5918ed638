#include "interface/boundary.h"
#include "interface/lifetime.h"
#include "interface/torvane.h"
#include "platform/match_lock.h"

namespace {

constexpr std::uint16_t FILTER_PLC_ID = 21;

} // namespace

extern "C" {

TORVANE_EXPORT uint16_t TORVANE_CALL DllFilterGetVersion(void) {
  return torvane::Guarded([] { return static_cast<std::uint16_t>(TORVANE_FILTER_VERSION); });
}

TORVANE_EXPORT uint16_t TORVANE_CALL DllFilterGetPlcId(void) {
  return torvane::Guarded([] { return FILTER_PLC_ID; });
}

TORVANE_EXPORT uint16_t TORVANE_CALL DllFilterLadderStrMatch(const TorvaneChar *operand,
                                                             uint16_t **codesOut,
                                                             TorvaneChar ***textsOut) {
  return torvane::Guarded([&]() -> std::uint16_t {
    if (operand == nullptr || codesOut == nullptr || textsOut == nullptr)
      return 0;
    // Hosts may call from several threads at once; each match has the
    // filter object to itself until its results are handed over, and sees
    // it only under the lock, as detach destroys it.
    const torvane::platform::MatchTurn turn;
    if (!turn.Held() || torvane::g_filter == nullptr)
      return 0;
    return torvane::g_filter->LadderStrMatch(operand, codesOut, textsOut);
  });
}

} // extern "C"
