// Pattern capture: matches a whole string against a regular expression and
// copies the capture groups into fixed-width character slots.
#ifndef TORVANE_FILTER_REGEX_CAPTURE_H
#define TORVANE_FILTER_REGEX_CAPTURE_H

#include <cstdint>

#include "filter/wide_text.h"

namespace torvane {

// Returns 1 when the whole subject matches pattern (Perl syntax, case
// counts, ranges by code unit), 0 otherwise. On a match, group i + 1 goes to
// slot i (slot i starting at character slotWidth * i) for as many groups as
// the pattern has and slotCount allows: a bounded copy of slotWidth
// characters, zero-filled behind a shorter text, with no terminator behind
// a text that fills the slot. A longer group is cut to slotWidth and
// nothing says so: a caller that must not take a cut text for the whole
// measures the subject itself. A group that took no part gives the empty
// text; group 0 is never copied; other slots and a subject that does not
// match leave slots untouched. The pattern is compiled on every call.
// Errors of the regex engine are thrown.
int RegexCapture(WideText subject, WideText pattern, WideChar *slots, std::uint16_t slotCount,
                 std::uint16_t slotWidth);

} // namespace torvane

#endif
