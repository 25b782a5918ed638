// What a round trip is measured against: the design's work on the old
// engine (Boost.Regex over wchar_t with its default traits), written inline,
// and a floor without a regex engine. Both end with the five blocks of
// global memory that a recognised operand takes, in and out.
#ifndef TORVANE_BENCH_REFERENCES_H
#define TORVANE_BENCH_REFERENCES_H

#include "filter/regex_engine.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "filter/CFilterHalvex.h"
#include "filter/code_unit_text.h"
#include "platform/global_memory.h"

namespace torvane::bench {

using Traits = std::char_traits<WideChar>;

// Five blocks of global memory in and out, as a recognised operand takes.
inline void HandOverBlocks(const WideChar *number, std::size_t length, const std::uint16_t *codes) {
  constexpr unsigned flags = GMEM_FIXED | GMEM_ZEROINIT;
  auto *codeArray =
      static_cast<std::uint16_t *>(platform::GlobalAlloc(flags, 3 * sizeof(std::uint16_t)));
  auto *textArray = static_cast<WideChar **>(platform::GlobalAlloc(flags, 3 * sizeof(WideChar *)));
  for (int j = 0; j < 3; ++j) {
    codeArray[j] = codes[j];
    textArray[j] =
        static_cast<WideChar *>(platform::GlobalAlloc(flags, (length + 1) * sizeof(WideChar)));
    std::copy(number, number + length, textArray[j]);
  }
  // The blocks are really written: the compiler may not drop them.
  asm volatile("" : : "r"(textArray[2]) : "memory");
  platform::GlobalFree(codeArray);
  for (int j = 0; j < 3; ++j)
    platform::GlobalFree(textArray[j]);
  platform::GlobalFree(textArray);
}

inline const std::uint16_t *CodesOf(const WideChar *prefix, std::size_t length) {
  for (const auto &row : CFilterHalvex::kPrefixTable)
    if (Traits::length(row.prefix) == length && std::equal(prefix, prefix + length, row.prefix))
      return row.codes.data();
  return nullptr;
}

// One call's work on the old engine: carry the pattern and the operand over
// to wchar_t (where they are not wchar_t already), compile, match, copy two
// groups, five blocks in and out.
inline void OldEngine(const WideChar *operand) {
  using OldText = CodeUnitText<wchar_t, WideChar>;
  const OldText pattern(CFilterHalvex::OPERAND_PATTERN);
  const boost::basic_regex<wchar_t> expression(pattern.begin(), pattern.end());
  const OldText subject(operand);
  boost::match_results<const wchar_t *> groups;
  if (!boost::regex_match(subject.begin(), subject.end(), groups, expression))
    return;
  WideChar slots[2][12] = {};
  for (int i = 0; i < 2; ++i)
    std::copy(groups[i + 1].first,
              groups[i + 1].first + std::min<std::ptrdiff_t>(groups[i + 1].length(), 11), slots[i]);
  const std::uint16_t *codes = CodesOf(slots[0], Traits::length(slots[0]));
  if (codes != nullptr)
    HandOverBlocks(slots[1], Traits::length(slots[1]), codes);
}

// The least any implementation must do: recognise by hand, five blocks.
inline void Floor(const WideChar *operand) {
  const std::size_t length = Traits::length(operand);
  const std::size_t prefix = operand[0] == 'S' && operand[1] == 'T'   ? 2
                             : operand[0] == 'T' || operand[0] == 'C' ? 1
                                                                      : 0;
  if (prefix == 0 || length == prefix || length - prefix > 11)
    return;
  for (std::size_t i = prefix; i < length; ++i)
    if (operand[i] < '0' || operand[i] > '9')
      return;
  HandOverBlocks(operand + prefix, length - prefix, CodesOf(operand, prefix));
}

} // namespace torvane::bench

#endif
