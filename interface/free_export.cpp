/*
 * Passes the hand-over to ReleaseHandover and answers 0; no filter object is involved, so g_filter
 * may be null.
 */
#include "filter/handover.h"
#include "interface/boundary.h"
#include "interface/torvane.h"

extern "C" TORVANE_EXPORT uint16_t TORVANE_CALL DllFilterFree(uint16_t *codes, TorvaneChar **texts,
                                                              uint16_t count) {
  return torvane::Guarded([&]() -> std::uint16_t {
    torvane::ReleaseHandover(codes, texts, count);
    return 0;
  });
}
