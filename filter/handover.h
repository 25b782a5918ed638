// Releasing a hand-over: the code array, then the text blocks in index
// order, then the text-pointer array. Null arrays and null text blocks are
// skipped, and a failing release does not stop the others.
#ifndef TORVANE_FILTER_HANDOVER_H
#define TORVANE_FILTER_HANDOVER_H

#include <cstdint>

#include "filter/wide_text.h"

namespace torvane {

void ReleaseHandover(std::uint16_t *codes, WideChar **texts, std::uint16_t count) noexcept;

} // namespace torvane

#endif
