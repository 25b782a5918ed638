// Text as the library holds it: UTF-16 code units, one TorvaneChar each.
#ifndef TORVANE_FILTER_WIDE_TEXT_H
#define TORVANE_FILTER_WIDE_TEXT_H

#include <string>

#include "interface/torvane.h"

namespace torvane {

using WideChar = TorvaneChar;
// A zero-terminated string of WideChar.
using WideText = const WideChar *;
using OwnedText = std::basic_string<WideChar>;

} // namespace torvane

// A WideText literal.
#if defined(_WIN32)
#define TORVANE_TEXT(s) L##s
#else
#define TORVANE_TEXT(s) u##s
#endif

#endif
