// What the printable pages share: the escape of every text from outside,
// and their style, for A4.
#ifndef TORVANE_TOOLS_RECORD_HTML_H
#define TORVANE_TOOLS_RECORD_HTML_H

#include <string>

namespace torvane::record {

// The text as HTML shows it: as the console shows it (ConsoleText: control
// and format characters escaped, U+FFFD for a byte that is not UTF-8), with
// & < > " ' as entities.
std::string HtmlEscaped(const std::string &text);

extern const char *const kPageStyle;

} // namespace torvane::record

#endif
