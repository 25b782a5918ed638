// The filter of the PLC family 21: operands "T", "C" and "ST" followed by a
// decimal number.
#ifndef TORVANE_FILTER_CFILTER_HALVEX_H
#define TORVANE_FILTER_CFILTER_HALVEX_H

#include <array>

#include "filter/CFilter.h"

namespace torvane {

class CFilterHalvex : public CFilter {
public:
  // The prefix group is optional, so a bare number (123) matches here; the
  // prefix table, which has no empty prefix, is what refuses it.
  static constexpr WideChar OPERAND_PATTERN[] = TORVANE_TEXT("^(T|C|ST)?([0-9]+)$");
  // Three slots for the pattern's two groups: the third is never written
  // and stays zero.
  static constexpr std::uint16_t kSlotCount = 3;
  // RegexCapture cuts a longer group to this width without a word, so
  // LadderStrMatch measures the operand's number itself.
  static constexpr std::uint16_t kSlotWidth = 11;
  // The scratch buffer of one match: slot k starts at character kSlotWidth * k.
  using CaptureSlots = std::array<WideChar, kSlotCount * kSlotWidth>;

  struct PrefixRow {
    WideText prefix;
    std::array<std::uint16_t, 3> codes;
  };
  // Tested in this order.
  static constexpr std::array<PrefixRow, 3> kPrefixTable{{
      {TORVANE_TEXT("T"), {5, 6, 18}},
      {TORVANE_TEXT("C"), {7, 8, 19}},
      {TORVANE_TEXT("ST"), {9, 10, 90}},
  }};

  // Answers 3 for a recognised operand whose number has at most kSlotWidth
  // digits, 0 for everything else.
  std::uint16_t LadderStrMatch(WideText operand, std::uint16_t **codesOut,
                               WideChar ***textsOut) override;
};

} // namespace torvane

#endif
