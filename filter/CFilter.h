// The abstract filter: the result lists that every filter fills, and their
// hand-over to the host.
#ifndef TORVANE_FILTER_CFILTER_H
#define TORVANE_FILTER_CFILTER_H

#include <cstdint>
#include <vector>

#include "filter/wide_text.h"

namespace torvane {

class CFilter {
public:
  virtual ~CFilter() = default;

  // Matches one operand. Returns the number of results handed over through
  // the host's two variables, or 0 with both untouched.
  virtual std::uint16_t LadderStrMatch(WideText operand, std::uint16_t **codesOut,
                                       WideChar ***textsOut) = 0;

protected:
  CFilter() = default;

  void ClearResults() noexcept;
  // Appends one result; the lists stay in step even when this throws.
  void AddResult(std::uint16_t code, WideText text);
  // Hands the current results over as blocks of global memory, all or
  // nothing: the host's variables are written only once every block is in
  // place. Answers 0, writing nothing, when there are no results or a block
  // cannot be had. The lists keep their entries.
  std::uint16_t ExportResults(std::uint16_t **codesOut, WideChar ***textsOut) const noexcept;
  static bool IsSameText(WideText a, WideText b) noexcept;

  // Entry j of each list is one result: (code, text).
  std::vector<std::uint16_t> m_codes;
  std::vector<OwnedText> m_texts;
};

} // namespace torvane

#endif
