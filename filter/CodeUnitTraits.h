// The regex engine's traits: how Boost.Regex sees a character. Characters
// are UTF-16 code units taken as they stand, and no std::locale is ever
// consulted, so the user's locale cannot change an answer.
//
// What that means for a pattern:
//   - a range such as [0-9] is a range of code units, not of collation order;
//   - case folding ((?i), icase) and the classes (\d, \w, \s, [[:alpha:]] and
//     the other POSIX names) know ASCII only, whatever the locale: U+0665 is
//     no \d, U+00E9 no \w, and (?i)é does not match É;
//   - \v and \h, and the line anchors, also know the line separators U+0085,
//     U+2028 and U+2029; [[:unicode:]] is every code unit above U+00FF;
//   - equivalence classes ([[=a=]]) fold ASCII case and nothing else, and
//     collating names ([[.space.]]) are the POSIX names.
// The engine's syntax (Perl) and its error messages are Boost's defaults.
#ifndef TORVANE_FILTER_CODE_UNIT_TRAITS_H
#define TORVANE_FILTER_CODE_UNIT_TRAITS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace torvane {

class CodeUnitTraits {
public:
  using char_type = char16_t;
  using size_type = std::size_t;
  using string_type = std::u16string;
  using char_class_type = std::uint32_t;
  // There is no locale; imbuing one changes nothing.
  struct locale_type {};

  static size_type length(const char_type *text) {
    return std::char_traits<char_type>::length(text);
  }

  char_type translate(char_type c) const { return c; }
  char_type translate_nocase(char_type c) const {
    return IsAsciiUpper(c) ? static_cast<char_type>(c + (u'a' - u'A')) : c;
  }

  // A sort key in code-unit order.
  string_type transform(const char_type *first, const char_type *last) const {
    return string_type(first, last);
  }
  // The key that equivalence classes compare: ASCII case folded.
  string_type transform_primary(const char_type *first, const char_type *last) const;

  // Zero for a name that is no class; names are tried as written, then in
  // ASCII lower case.
  char_class_type lookup_classname(const char_type *first, const char_type *last) const;
  // The collating element a name stands for, or empty when it names none.
  string_type lookup_collatename(const char_type *first, const char_type *last) const;
  bool isctype(char_type c, char_class_type classes) const { return (ClassesOf(c) & classes) != 0; }
  // The digit's value in radix (8, 10 or 16), or -1.
  int value(char_type c, int radix) const;

  locale_type imbue(locale_type locale) { return locale; }
  locale_type getloc() const { return {}; }

  // The classes, one bit each.
  static constexpr char_class_type Alnum = 1u << 0;
  static constexpr char_class_type Alpha = 1u << 1;
  static constexpr char_class_type Blank = 1u << 2;
  static constexpr char_class_type Cntrl = 1u << 3;
  static constexpr char_class_type Digit = 1u << 4;
  static constexpr char_class_type Graph = 1u << 5;
  static constexpr char_class_type Lower = 1u << 6;
  static constexpr char_class_type Print = 1u << 7;
  static constexpr char_class_type Punct = 1u << 8;
  static constexpr char_class_type Space = 1u << 9;
  static constexpr char_class_type Upper = 1u << 10;
  static constexpr char_class_type Xdigit = 1u << 11;
  static constexpr char_class_type Word = 1u << 12; // letters, digits and the underscore
  static constexpr char_class_type Horizontal = 1u << 13;
  static constexpr char_class_type Vertical = 1u << 14;
  static constexpr char_class_type Unicode = 1u << 15;

  // Every class that c belongs to.
  static char_class_type ClassesOf(char_type c);

private:
  static bool IsAsciiUpper(char_type c) { return c >= u'A' && c <= u'Z'; }
  // The text with ASCII case folded.
  string_type Folded(const char_type *first, const char_type *last) const;
};

namespace code_unit_traits {

using Classes = CodeUnitTraits::char_class_type;

// The classes of the 128 ASCII code units, as the "C" locale has them. As
// Boost's own traits do, blank is a space that breaks no line, vertical a
// line break or \v, horizontal a space that is not vertical.
constexpr std::array<Classes, 128> AsciiClasses() {
  using T = CodeUnitTraits;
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
    const std::pair<bool, Classes> memberships[] = {
        {upper, T::Upper},
        {lower, T::Lower},
        {digit, T::Digit},
        {upper || lower, T::Alpha},
        {alnum, T::Alnum},
        {alnum || c == '_', T::Word},
        {digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'), T::Xdigit},
        {graph, T::Graph},
        {graph || c == ' ', T::Print},
        {graph && !alnum, T::Punct},
        {c < 0x20 || c == 0x7F, T::Cntrl},
        {space, T::Space},
        {space && !lineBreak, T::Blank},
        {vertical, T::Vertical},
        {space && !vertical, T::Horizontal},
    };
    for (const auto &[holds, which] : memberships)
      if (holds)
        table[c] |= which;
  }
  return table;
}

inline constexpr std::array<Classes, 128> kAsciiClasses = AsciiClasses();

} // namespace code_unit_traits

// Inline: the engine asks it for every code unit of its start maps.
inline CodeUnitTraits::char_class_type CodeUnitTraits::ClassesOf(char_type c) {
  if (c < code_unit_traits::kAsciiClasses.size())
    return code_unit_traits::kAsciiClasses[c];
  const bool lineSeparator = c == 0x85 || c == 0x2028 || c == 0x2029;
  return (lineSeparator ? Vertical : 0) | (c > 0xFF ? Unicode : 0);
}

} // namespace torvane

#endif
