#include "tools/utf.h"

#include <cstdint>

namespace torvane::tools {

namespace {

void AppendUtf16(char32_t point, Utf16 &out) {
  if (point < 0x10000) {
    out.push_back(static_cast<TorvaneChar>(point));
  } else {
    point -= 0x10000;
    out.push_back(static_cast<TorvaneChar>(0xD800 + (point >> 10)));
    out.push_back(static_cast<TorvaneChar>(0xDC00 + (point & 0x3FF)));
  }
}

void AppendUtf8(char32_t point, std::string &out) {
  if (point < 0x80) {
    out.push_back(static_cast<char>(point));
  } else if (point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (point >> 6)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else if (point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  }
}

bool IsSurrogate(char32_t point) { return point >= 0xD800 && point <= 0xDFFF; }

} // namespace

bool Utf8ToUtf16(std::string_view utf8, Utf16 &out) {
  // The smallest value each sequence length may carry rules out overlong forms.
  static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  out.clear();
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    std::size_t trailing;
    char32_t point;
    if (lead < 0x80) {
      trailing = 0;
      point = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      trailing = 1;
      point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      trailing = 2;
      point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      trailing = 3;
      point = lead & 0x07;
    } else {
      return false;
    }
    if (utf8.size() - i <= trailing)
      return false;
    for (std::size_t k = 1; k <= trailing; ++k) {
      const auto next = static_cast<std::uint8_t>(utf8[i + k]);
      if ((next & 0xC0) != 0x80)
        return false;
      point = (point << 6) | (next & 0x3F);
    }
    if (point < kSmallest[trailing] || point > 0x10FFFF || IsSurrogate(point))
      return false;
    AppendUtf16(point, out);
    i += trailing + 1;
  }
  return true;
}

void AppendUtf8(const TorvaneChar *utf16, std::string &out) {
  for (; *utf16 != 0; ++utf16) {
    char32_t point = static_cast<std::uint16_t>(*utf16);
    if (point >= 0xD800 && point < 0xDC00 && utf16[1] >= 0xDC00 && utf16[1] <= 0xDFFF) {
      point = 0x10000 + ((point - 0xD800) << 10) + (static_cast<std::uint16_t>(utf16[1]) - 0xDC00);
      ++utf16;
    } else if (IsSurrogate(point)) {
      point = 0xFFFD;
    }
    AppendUtf8(point, out);
  }
}

} // namespace torvane::tools
