/*
 * Converts text between UTF-8 and UTF-16 one code point at a time and makes it printable on a
 * console. Each conversion loop lets Boost's decoder advance the read pointer, then tests the
 * result with Decoded. Utf8ToUtf16 gives up at the first bad sequence, while ValidUtf8 and
 * AppendUtf8 substitute U+FFFD and carry on.
 */
#include "tools/utf.h"

#include <cstdio>
#include <iterator>

#include <boost/locale/utf.hpp>

namespace torvane::tools {

namespace {

namespace utf = boost::locale::utf;
using Utf8Traits = utf::utf_traits<char>;
using Utf16Traits = utf::utf_traits<TorvaneChar>;

// A sequence cut off by the end of the text yields incomplete, not illegal, so both values must be
// tested.
bool Decoded(utf::code_point point) { return point != utf::illegal && point != utf::incomplete; }

} // namespace

// Boost's decoder refuses overlong forms, surrogates and values past
// U+10FFFF.
bool Utf8ToUtf16(std::string_view utf8, Utf16 &out) {
  out.clear();
  const char *first = utf8.data();
  const char *const last = first + utf8.size();
  while (first != last) {
    const utf::code_point point = Utf8Traits::decode(first, last);
    if (!Decoded(point))
      return false;
    Utf16Traits::encode(point, std::back_inserter(out));
  }
  return true;
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  const char *first = text.data();
  const char *const last = first + text.size();
  while (first != last) {
    const char *const start = first;
    utf::code_point point = Utf8Traits::decode(first, last);
    if (Decoded(point)) {
      out.append(start, first);
    } else {
      // Only the byte that cannot stand is replaced; what follows it is read
      // anew.
      Utf8Traits::encode(0xFFFD, std::back_inserter(out));
      // The failed decode may have moved first past good bytes: E2 82 41 gives two U+FFFD and then
      // "A".
      first = start + 1;
    }
  }
  return out;
}

void AppendUtf8(const TorvaneChar *utf16, std::string &out) {
  const TorvaneChar *const last = utf16 + std::char_traits<TorvaneChar>::length(utf16);
  while (utf16 != last) {
    const TorvaneChar *const start = utf16;
    utf::code_point point = Utf16Traits::decode(utf16, last);
    if (!Decoded(point)) {
      // Only the unit that cannot stand is replaced; what follows it is read
      // anew.
      point = 0xFFFD;
      // For D800 0041 the decoder has already consumed 0041; stepping back keeps the "A".
      utf16 = start + 1;
    }
    Utf8Traits::encode(point, std::back_inserter(out));
  }
}

std::string ConsoleText(const std::string &text) {
  const std::string valid = ValidUtf8(text);
  std::string shown;
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    const auto next = i + 1 < valid.size() ? static_cast<unsigned char>(valid[i + 1]) : 0;
    char escaped[8];
    if (c < 0x20 || c == 0x7F) {
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      std::snprintf(escaped, sizeof escaped, "\\u%04X", next);
      shown += escaped;
      ++i;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

} // namespace torvane::tools
