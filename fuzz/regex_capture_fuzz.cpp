// Differential fuzzing of RegexCapture over a fixed set of patterns,
// against Boost.Regex over wchar_t with its default traits in the "C"
// locale: the same answer, and the same slots (bounded copy, zero fill,
// group 0 never copied, slots past the last group untouched, nothing
// written without a match). The patterns reach the library's traits:
// classes, case folding, ranges, collating names and equivalence classes.
#include "filter/regex_engine.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "filter/RegexCapture.h"
#include "fuzz/code_units.h"

namespace {

const char16_t *const kPatterns[] = {
    u"^(T|C|ST)?([0-9]+)$",
    u"(a)(b)?(c*)",
    u"(x)|(y)",
    u"((a)|b)+",
    u"([0-9]+)-([0-9]+)",
    u"",
    u"(.*)",
    u"no groups",
    u"(\\w+)\\s*(\\d*)\\W?",
    u"([[:alpha:]]+)([[:digit:][:punct:]]*)([[:cntrl:][:graph:]]?)",
    u"(?i)(t|c|st)([0-9]+)",
    u"([[:upper:]])([[:lower:]]*)([[:space:][:blank:]]*)([[:print:]]*)",
    u"(\\h*)(\\V+)(\\v?)(\\H?)",
    u"([^a-f]+)|([[=a=]]+)|([[:XDIGIT:]]+)",
    u"([[.hyphen.][.space.]]*)([[:xdigit:]]*)([[:unicode:]]*)",
    u"(?i)([a-z\\x{e0}-\\x{ff}]+)([\\x{660}-\\x{669}]*)",
    u"^(\\w)\\b(.*)$",
    u"(\\S+)\\s(\\D+)",
};
constexpr std::size_t kPatternCount = sizeof kPatterns / sizeof kPatterns[0];
constexpr char16_t kMarker = 0x2A2A;

std::wstring Widen(const std::u16string &text) { return std::wstring(text.begin(), text.end()); }

[[noreturn]] void Mismatch(const char *what) {
  std::fprintf(stderr, "mismatch: %s\n", what);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 3)
    return 0;
  const std::u16string pattern = kPatterns[data[0] % kPatternCount];
  const std::uint16_t slotCount = data[1] % 6;
  const std::uint16_t slotWidth = data[2] % 14;
  const std::u16string subject = CodeUnits(data + 3, size - 3);

  // One slot more than asked for, to see that nothing is written past them.
  const std::size_t asked = std::size_t{slotCount} * slotWidth;
  std::u16string slots(asked + slotWidth + 1, kMarker);
  const int result =
      torvane::RegexCapture(subject.c_str(), pattern.c_str(), slots.data(), slotCount, slotWidth);

  const std::wstring wideSubject = Widen(subject);
  const boost::wregex expression(Widen(pattern));
  boost::wsmatch groups;
  const bool matched = boost::regex_match(wideSubject, groups, expression);
  if (result != (matched ? 1 : 0))
    Mismatch("result");

  std::u16string expected(slots.size(), kMarker);
  if (matched) {
    for (std::size_t i = 1; i < groups.size() && i <= slotCount; ++i) {
      const std::wstring text = groups[i].matched ? groups[i].str() : std::wstring();
      for (std::size_t k = 0; k < slotWidth; ++k)
        expected[slotWidth * (i - 1) + k] = k < text.size() ? static_cast<char16_t>(text[k]) : 0;
    }
  }
  if (slots != expected)
    Mismatch(matched ? "slots after a match" : "slots written without a match");
  return 0;
}
