/*
 * Hands each block of a hand-over to the platform's GlobalFree.
 */
#include "filter/handover.h"

#include "platform/global_memory.h"

namespace torvane {

void ReleaseHandover(std::uint16_t *codes, WideChar **texts, std::uint16_t count) noexcept {
  if (codes != nullptr)
    platform::GlobalFree(codes);
  if (texts == nullptr)
    return;
  for (std::uint16_t i = 0; i < count; ++i)
    if (texts[i] != nullptr)
      platform::GlobalFree(texts[i]);
  // Last, because the loop above still reads the block addresses from this array.
  platform::GlobalFree(texts);
}

} // namespace torvane
