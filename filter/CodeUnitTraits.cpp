#include "filter/CodeUnitTraits.h"

#include "filter/regex_engine.h"

#include <algorithm>
#include <array>

namespace torvane {

namespace {

using Classes = CodeUnitTraits::char_class_type;
using Traits = CodeUnitTraits;

// The classes of the 128 ASCII code units, as the "C" locale has them. As
// Boost's own traits do, blank is a space that breaks no line, vertical a
// line break or \v, horizontal a space that is not vertical.
constexpr std::array<Classes, 128> AsciiClasses() {
  std::array<Classes, 128> table{};
  for (unsigned c = 0; c < table.size(); ++c) {
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    const bool digit = c >= '0' && c <= '9';
    const bool alnum = upper || lower || digit;
    const bool graph = c > 0x20 && c < 0x7F;
    const bool space = (c >= '\t' && c <= '\r') || c == ' ';
    const bool vertical = c >= '\n' && c <= '\r';
    const bool lineBreak = c == '\n' || c == '\r' || c == '\f';
    Classes classes = 0;
    const auto set = [&classes](bool holds, Classes which) {
      if (holds)
        classes |= which;
    };
    set(upper, Traits::Upper);
    set(lower, Traits::Lower);
    set(digit, Traits::Digit);
    set(upper || lower, Traits::Alpha);
    set(alnum, Traits::Alnum);
    set(alnum || c == '_', Traits::Word);
    set(digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'), Traits::Xdigit);
    set(graph, Traits::Graph);
    set(graph || c == ' ', Traits::Print);
    set(graph && !alnum, Traits::Punct);
    set(c < 0x20 || c == 0x7F, Traits::Cntrl);
    set(space, Traits::Space);
    set(space && !lineBreak, Traits::Blank);
    set(vertical, Traits::Vertical);
    set(space && !vertical, Traits::Horizontal);
    table[c] = classes;
  }
  return table;
}

constexpr std::array<Classes, 128> kAsciiClasses = AsciiClasses();

struct ClassName {
  std::u16string_view name;
  Classes classes;
};

// Boost's class names.
constexpr ClassName kClassNames[] = {
    {u"alnum", Traits::Alnum},     {u"alpha", Traits::Alpha},  {u"blank", Traits::Blank},
    {u"cntrl", Traits::Cntrl},     {u"d", Traits::Digit},      {u"digit", Traits::Digit},
    {u"graph", Traits::Graph},     {u"h", Traits::Horizontal}, {u"l", Traits::Lower},
    {u"lower", Traits::Lower},     {u"print", Traits::Print},  {u"punct", Traits::Punct},
    {u"s", Traits::Space},         {u"space", Traits::Space},  {u"u", Traits::Upper},
    {u"unicode", Traits::Unicode}, {u"upper", Traits::Upper},  {u"v", Traits::Vertical},
    {u"w", Traits::Word},          {u"word", Traits::Word},    {u"xdigit", Traits::Xdigit},
};

Classes FindClass(std::u16string_view name) {
  for (const ClassName &entry : kClassNames)
    if (entry.name == name)
      return entry.classes;
  return 0;
}

} // namespace

CodeUnitTraits::char_class_type CodeUnitTraits::ClassesOf(char_type c) {
  if (c < kAsciiClasses.size())
    return kAsciiClasses[c];
  const bool lineSeparator = c == 0x85 || c == 0x2028 || c == 0x2029;
  return (lineSeparator ? Vertical : 0) | (c > 0xFF ? Unicode : 0);
}

CodeUnitTraits::string_type CodeUnitTraits::transform_primary(const char_type *first,
                                                              const char_type *last) const {
  string_type key(first, last);
  std::transform(key.begin(), key.end(), key.begin(),
                 [this](char_type c) { return translate_nocase(c); });
  // Trailing zeros are no part of a key; a unit that is ignored keys as zero.
  while (!key.empty() && key.back() == 0)
    key.pop_back();
  return key.empty() ? string_type(1, char_type{0}) : key;
}

CodeUnitTraits::char_class_type CodeUnitTraits::lookup_classname(const char_type *first,
                                                                 const char_type *last) const {
  const std::u16string_view name(first, static_cast<std::size_t>(last - first));
  if (const Classes classes = FindClass(name))
    return classes;
  string_type folded(name);
  std::transform(folded.begin(), folded.end(), folded.begin(),
                 [this](char_type c) { return translate_nocase(c); });
  return FindClass(folded);
}

CodeUnitTraits::string_type CodeUnitTraits::lookup_collatename(const char_type *first,
                                                               const char_type *last) const {
  if (std::all_of(first, last, [](char_type c) { return c < 0x80; })) {
    const std::string name =
        boost::BOOST_REGEX_DETAIL_NS::lookup_default_collate_name(std::string(first, last));
    if (!name.empty())
      return string_type(name.begin(), name.end());
  }
  return last - first == 1 ? string_type(first, last) : string_type();
}

int CodeUnitTraits::value(char_type c, int radix) const {
  int digit = -1;
  if (c >= u'0' && c <= u'9')
    digit = c - u'0';
  else if (c >= u'a' && c <= u'f')
    digit = c - u'a' + 10;
  else if (c >= u'A' && c <= u'F')
    digit = c - u'A' + 10;
  return digit < radix ? digit : -1;
}

} // namespace torvane
