#include "tools/utf.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include <boost/locale/utf.hpp>

namespace torvane::tools {

namespace {

namespace utf = boost::locale::utf;
using Utf8Traits = utf::utf_traits<char>;
using Utf16Traits = utf::utf_traits<TorvaneChar>;

// A sequence cut off by the end of the text yields incomplete, not illegal, so both values must be
// tested.
bool Decoded(utf::code_point point) { return point != utf::illegal && point != utf::incomplete; }

// Unicode 15's format characters (general category Cf): invisible, and
// some (U+202E, U+2066) turn the text that follows them around, so that a
// name shows as another.
constexpr std::pair<unsigned, unsigned> kFormatCharacters[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool FormatCharacter(unsigned point) {
  return std::any_of(
      std::begin(kFormatCharacters), std::end(kFormatCharacters),
      [point](const auto &range) { return point >= range.first && point <= range.second; });
}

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
  const char *first = valid.data();
  const char *const last = first + valid.size();
  while (first != last) {
    const char *const start = first;
    const auto point = static_cast<unsigned>(Utf8Traits::decode(first, last));
    const bool control = point < 0x20 || (point >= 0x7F && point <= 0x9F);
    if (!control && !FormatCharacter(point)) {
      shown.append(start, first);
      continue;
    }
    char escaped[12];
    std::snprintf(escaped, sizeof escaped,
                  point < 0x80     ? "\\x%02X"
                  : point > 0xFFFF ? "\\U%08X"
                                   : "\\u%04X",
                  point);
    shown += escaped;
  }
  return shown;
}

} // namespace torvane::tools
