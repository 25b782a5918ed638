/*
 * Compiles the pattern, matches the whole subject and copies the capture groups unit by unit into
 * the caller's slots.
 */
#include "filter/RegexCapture.h"

#include "filter/regex_engine.h"

#include <algorithm>

#include "filter/code_unit_text.h"

namespace torvane {

namespace {

using EngineText = CodeUnitText<EngineChar, WideChar>;

} // namespace

int RegexCapture(WideText subject, WideText pattern, WideChar *slots, std::uint16_t slotCount,
                 std::uint16_t slotWidth) {
  const EngineText patternText(pattern);
  const Expression expression(patternText.begin(), patternText.end());
  const EngineText subjectText(subject);
  // The groups are pointers into subjectText, which therefore has to live until the copying is
  // done.
  boost::match_results<const EngineChar *> groups;
  if (!boost::regex_match(subjectText.begin(), subjectText.end(), groups, expression))
    return 0;

  // size() counts group 0 too: two capture groups give 3, so last is 2, or slotCount if that is
  // smaller.
  const std::size_t last = std::min<std::size_t>(groups.size() - 1, slotCount);
  for (std::size_t i = 1; i <= last; ++i) {
    const auto &group = groups[i];
    const std::size_t length = group.matched ? static_cast<std::size_t>(group.length()) : 0;
    const std::size_t copied = std::min<std::size_t>(length, slotWidth);
    WideChar *slot = slots + slotWidth * (i - 1);
    std::transform(group.first, group.first + copied, slot,
                   [](EngineChar unit) { return static_cast<WideChar>(unit); });
    // With slotWidth 5 and a text of 3 units, units 3 and 4 become zero.
    std::fill(slot + copied, slot + slotWidth, WideChar{0});
  }
  return 1;
}

} // namespace torvane
