// Conversions between the UTF-8 of a terminal and the UTF-16 of the library.
#ifndef TORVANE_TOOLS_UTF_H
#define TORVANE_TOOLS_UTF_H

#include <string>
#include <string_view>

#include "interface/torvane.h"

namespace torvane::tools {

using Utf16 = std::basic_string<TorvaneChar>;

// Replaces out with the UTF-16 form of utf8. False, with out unspecified,
// when utf8 is not well-formed UTF-8 (overlong forms, surrogates and values
// past U+10FFFF included).
bool Utf8ToUtf16(std::string_view utf8, Utf16 &out);

// The text with U+FFFD for each byte that is not part of well-formed UTF-8.
std::string ValidUtf8(std::string_view text);

// A text as one line on a console, a page or a spreadsheet, shown as it
// reads: control characters (C0, DEL and C1) as \xNN or \u00NN, format
// characters (Unicode's Cf: U+202E and the other turns of direction, the
// invisible ones) as \uXXXX or \UXXXXXXXX, bytes that are not UTF-8 as
// U+FFFD.
std::string ConsoleText(const std::string &text);

// Appends the UTF-8 form of a zero-terminated UTF-16 text; a surrogate
// without its partner becomes U+FFFD.
void AppendUtf8(const TorvaneChar *utf16, std::string &out);

} // namespace torvane::tools

#endif
