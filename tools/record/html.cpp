/*
 * Makes text fit to stand in an HTML page and holds the style sheet for printing such pages. Text
 * goes through ConsoleText first, then byte by byte through a switch that swaps the characters
 * HTML gives a meaning for entities. The escape and the style share no state; the class names in
 * the style take effect only where a page's markup uses the same ones.
 */
#include "tools/record/html.h"

#include "tools/utf.h"

namespace torvane::record {

std::string HtmlEscaped(const std::string &text) {
  std::string escaped;
  // Going by bytes cannot split a UTF-8 character, as bytes of longer characters are never ASCII.
  // The entities go into a separate string, so their own ampersands are not escaped again.
  for (const char c : tools::ConsoleText(text)) {
    switch (c) {
    case '&':
      escaped += "&amp;";
      break;
    case '<':
      escaped += "&lt;";
      break;
    case '>':
      escaped += "&gt;";
      break;
    case '"':
      escaped += "&quot;";
      break;
    case '\'':
      escaped += "&#39;";
      break;
    default:
      escaped += c;
    }
  }
  return escaped;
}

const char *const kPageStyle =
    "@page { size: A4; margin: 18mm 16mm;\n"
    "  @bottom-left { content: \"Torvane\"; font: 8pt sans-serif; }\n"
    "  @bottom-right { content: \"Page \" counter(page) \" of \" counter(pages); "
    "font: 8pt sans-serif; } }\n"
    "h1 { font-size: 14pt; margin: 0 0 3mm; }\n"
    ".qualified { font-size: 14pt; font-weight: bold; margin: 0 0 3mm; }\n"
    "body { font: 10pt/1.35 sans-serif; color: #000; margin: 0; }\n"
    ".verdict { font-size: 28pt; font-weight: bold; margin: 0 0 2mm; }\n"
    ".pass { color: #075e07; } .fail { color: #a00000; }\n"
    "h2 { font-size: 12pt; margin: 6mm 0 2mm; border-bottom: 1px solid #000; }\n"
    "table { border-collapse: collapse; width: 100%; }\n"
    "th, td { text-align: left; vertical-align: top; padding: 1mm 2mm; "
    "border-bottom: 1px solid #ccc; }\n"
    "th { width: 32%; font-weight: normal; color: #333; }\n"
    "table { table-layout: fixed; }\n"
    "td { overflow-wrap: break-word; white-space: pre-wrap; }\n"
    ".hash { font-family: monospace; overflow-wrap: anywhere; }\n"
    ".path { overflow-wrap: anywhere; }\n"
    "table.checks th { width: auto; font-weight: bold; color: #000; }\n"
    ".sign td { height: 12mm; border-bottom: 1px solid #000; }\n"
    "tr { break-inside: avoid; }\n";

} // namespace torvane::record
