// Filters with their protected parts in view, for tests and benchmarks.
#ifndef TORVANE_TESTS_SUPPORT_PROBES_H
#define TORVANE_TESTS_SUPPORT_PROBES_H

#include "filter/CFilter.h"
#include "filter/CFilterHalvex.h"

namespace torvane::testing {

// The filter of family 21 with its lists in view.
struct HalvexProbe : CFilterHalvex {
  using CFilter::IsSameText;
  using CFilter::m_codes;
  using CFilter::m_texts;
};

// A filter whose results the caller sets itself.
struct ListProbe : CFilter {
  std::uint16_t LadderStrMatch(WideText, std::uint16_t **, WideChar ***) override { return 0; }
  using CFilter::AddResult;
  using CFilter::ExportResults;
  using CFilter::m_codes;
  using CFilter::m_texts;
};

} // namespace torvane::testing

#endif
