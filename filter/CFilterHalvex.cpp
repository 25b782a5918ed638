#include "filter/CFilterHalvex.h"

#include <algorithm>

#include "filter/RegexCapture.h"

namespace torvane {

namespace {

using SlotText = std::array<WideChar, CFilterHalvex::kSlotWidth + 1>;

// Slot k as a WideText, read with the slot's width as its bound: a slot that
// its text fills has no terminator of its own.
SlotText ReadSlot(const CFilterHalvex::CaptureSlots &slots, std::size_t k) {
  SlotText text{};
  const auto first = slots.begin() + CFilterHalvex::kSlotWidth * k;
  std::copy(first, first + CFilterHalvex::kSlotWidth, text.begin());
  return text;
}

} // namespace

std::uint16_t CFilterHalvex::LadderStrMatch(WideText operand, std::uint16_t **codesOut,
                                            WideChar ***textsOut) {
  CaptureSlots slots{};
  ClearResults();
  if (!RegexCapture(operand, OPERAND_PATTERN, slots.data(), kSlotCount, kSlotWidth))
    return 0;

  const SlotText prefix = ReadSlot(slots, 0);
  const SlotText number = ReadSlot(slots, 1);
  // The whole operand matched, so its number is all that follows the prefix.
  // A number too long for its slot is refused rather than cut to another.
  using Traits = std::char_traits<WideChar>;
  if (Traits::length(operand) - Traits::length(prefix.data()) > kSlotWidth)
    return 0;

  for (const PrefixRow &row : kPrefixTable) {
    if (!IsSameText(prefix.data(), row.prefix))
      continue;
    for (const std::uint16_t code : row.codes)
      AddResult(code, number.data());
    return ExportResults(codesOut, textsOut);
  }
  return 0;
}

} // namespace torvane
