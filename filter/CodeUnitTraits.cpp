/*
 * Answers the regex engine's questions about names, keys and digits without a locale. Class names
 * go through a fixed table and collating names through Boost's default list, while Folded supplies
 * the ASCII lower case that both class lookup and equivalence keys rest on.
 */
#include "filter/CodeUnitTraits.h"

#include "filter/regex_engine.h"

#include <algorithm>
#include <array>

namespace torvane {

namespace {

using Classes = CodeUnitTraits::char_class_type;

struct ClassName {
  std::u16string_view name;
  Classes classes;
};

// Boost's class names.
constexpr ClassName kClassNames[] = {
    {u"alnum", CodeUnitTraits::Alnum},   {u"alpha", CodeUnitTraits::Alpha},
    {u"blank", CodeUnitTraits::Blank},   {u"cntrl", CodeUnitTraits::Cntrl},
    {u"d", CodeUnitTraits::Digit},       {u"digit", CodeUnitTraits::Digit},
    {u"graph", CodeUnitTraits::Graph},   {u"h", CodeUnitTraits::Horizontal},
    {u"l", CodeUnitTraits::Lower},       {u"lower", CodeUnitTraits::Lower},
    {u"print", CodeUnitTraits::Print},   {u"punct", CodeUnitTraits::Punct},
    {u"s", CodeUnitTraits::Space},       {u"space", CodeUnitTraits::Space},
    {u"u", CodeUnitTraits::Upper},       {u"unicode", CodeUnitTraits::Unicode},
    {u"upper", CodeUnitTraits::Upper},   {u"v", CodeUnitTraits::Vertical},
    {u"w", CodeUnitTraits::Word},        {u"word", CodeUnitTraits::Word},
    {u"xdigit", CodeUnitTraits::Xdigit},
};

// Compares exactly, case included; folding is left to the caller. Zero can mean "not found"
// because every entry in the table has a bit set.
Classes FindClass(std::u16string_view name) {
  for (const ClassName &entry : kClassNames)
    if (entry.name == name)
      return entry.classes;
  return 0;
}

} // namespace

CodeUnitTraits::string_type CodeUnitTraits::Folded(const char_type *first,
                                                   const char_type *last) const {
  string_type folded(first, last);
  std::transform(folded.begin(), folded.end(), folded.begin(),
                 [this](char_type c) { return translate_nocase(c); });
  return folded;
}

CodeUnitTraits::string_type CodeUnitTraits::transform_primary(const char_type *first,
                                                              const char_type *last) const {
  // "A" and "a" both give the key "a", so [[=a=]] matches either.
  string_type key = Folded(first, last);
  // Trailing zeros are no part of a key; a unit that is ignored keys as zero.
  while (!key.empty() && key.back() == 0)
    key.pop_back();
  // A key is never empty: text made only of zero units gives a single zero.
  return key.empty() ? string_type(1, char_type{0}) : key;
}

CodeUnitTraits::char_class_type CodeUnitTraits::lookup_classname(const char_type *first,
                                                                 const char_type *last) const {
  const std::u16string_view name(first, static_cast<std::size_t>(last - first));
  if (const Classes classes = FindClass(name))
    return classes;
  // Reached only when the name as written is unknown: "Alpha" fails above and is found here as
  // "alpha".
  return FindClass(Folded(first, last));
}

CodeUnitTraits::string_type CodeUnitTraits::lookup_collatename(const char_type *first,
                                                               const char_type *last) const {
  // Boost's list takes narrow strings, so only ASCII may be narrowed: U+0141 would lose its high
  // byte and pass for "A".
  if (std::all_of(first, last, [](char_type c) { return c < 0x80; })) {
    const std::string name =
        boost::BOOST_REGEX_DETAIL_NS::lookup_default_collate_name(std::string(first, last));
    if (!name.empty())
      return string_type(name.begin(), name.end());
  }
  // A single unit that has no entry in the list stands for itself; a longer unknown name gives the
  // empty string.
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
  // Digits beyond the radix are refused here: "f" is 15 in radix 16 but -1 in radix 10, and "8" is
  // -1 in radix 8. A character that is no digit is still -1 and passes through as such.
  return digit < radix ? digit : -1;
}

} // namespace torvane
