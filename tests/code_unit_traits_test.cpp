// The engine's traits over every code unit: each class a pattern can name,
// the escapes \d \w \s \h \v and their negations, case folding and digit
// values hold to the header's rule (ASCII as the "C" locale has it, and
// nothing above), and the names the traits do not know compile to nothing.
#include "filter/regex_engine.h"

#include <cctype>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace torvane {
namespace {

using Unit = CodeUnitTraits::char_type;
using Rule = std::function<bool(unsigned)>;

// The "C" locale's answer for an ASCII unit; no unit above is in the class.
Rule Ascii(int (*classify)(int)) {
  return [classify](unsigned c) { return c < 0x80 && classify(static_cast<int>(c)) != 0; };
}

bool Space(unsigned c) { return c < 0x80 && std::isspace(static_cast<int>(c)) != 0; }
bool Vertical(unsigned c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

struct ClassCase {
  const char *pattern;
  Rule member;
};

void PrintTo(const ClassCase &c, std::ostream *out) { *out << c.pattern; }

const Rule kDigit = Ascii(std::isdigit);
const Rule kWord = [](unsigned c) { return Ascii(std::isalnum)(c) || c == '_'; };
// Blank: a space that breaks no line (\v among them); horizontal: a space
// that is not vertical.
const Rule kBlank = [](unsigned c) { return Space(c) && c != '\n' && c != '\r' && c != '\f'; };
const Rule kHorizontal = [](unsigned c) { return Space(c) && !Vertical(c); };

const std::vector<ClassCase> kClasses = {
    {"[[:alnum:]]", Ascii(std::isalnum)},
    {"[[:alpha:]]", Ascii(std::isalpha)},
    {"[[:blank:]]", kBlank},
    {"[[:cntrl:]]", Ascii(std::iscntrl)},
    {"[[:d:]]", kDigit},
    {"[[:digit:]]", kDigit},
    {"[[:graph:]]", Ascii(std::isgraph)},
    {"[[:h:]]", kHorizontal},
    {"[[:l:]]", Ascii(std::islower)},
    {"[[:lower:]]", Ascii(std::islower)},
    {"[[:print:]]", Ascii(std::isprint)},
    {"[[:punct:]]", Ascii(std::ispunct)},
    {"[[:s:]]", Space},
    {"[[:space:]]", Space},
    {"[[:u:]]", Ascii(std::isupper)},
    {"[[:unicode:]]", [](unsigned c) { return c > 0xFF; }},
    {"[[:upper:]]", Ascii(std::isupper)},
    {"[[:v:]]", Vertical},
    {"[[:w:]]", kWord},
    {"[[:word:]]", kWord},
    {"[[:xdigit:]]", Ascii(std::isxdigit)},
    {"[[:DIGIT:]]", kDigit}, // a name in capitals is tried in lower case
    {"[[:Space:]]", Space},
    {"\\d", kDigit},
    {"\\w", kWord},
    {"\\s", Space},
    {"\\h", kHorizontal},
    {"\\v", Vertical},
};

Expression Compile(const std::string &pattern) {
  return Expression(std::u16string(pattern.begin(), pattern.end()));
}

class ClassOverEveryUnit : public ::testing::TestWithParam<ClassCase> {};

// The class and its negation, each over all 65,536 code units.
TEST_P(ClassOverEveryUnit, HoldsTheHeadersRule) {
  const ClassCase &c = GetParam();
  const std::string pattern = c.pattern;
  const std::string negated = pattern[0] == '\\'
                                  ? std::string("\\") + static_cast<char>(std::toupper(pattern[1]))
                                  : "[^" + pattern.substr(1);
  const Expression in = Compile(pattern);
  const Expression out = Compile(negated);
  int wrong = 0;
  for (unsigned c32 = 0; c32 <= 0xFFFF && wrong < 5; ++c32) {
    const Unit unit[] = {static_cast<Unit>(c32)};
    const bool member = c.member(c32);
    const bool matched = boost::regex_match(unit, unit + 1, in);
    const bool matchedNegation = boost::regex_match(unit, unit + 1, out);
    EXPECT_EQ(matched, member) << pattern << " on U+" << std::hex << c32;
    EXPECT_EQ(matchedNegation, !member) << negated << " on U+" << std::hex << c32;
    wrong += (matched != member) + (matchedNegation == member);
  }
}

INSTANTIATE_TEST_SUITE_P(Classes, ClassOverEveryUnit, ::testing::ValuesIn(kClasses),
                         [](const ::testing::TestParamInfo<ClassCase> &info) {
                           std::string name;
                           for (const char *p = info.param.pattern; *p != 0; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p)))
                               name += *p;
                           return name + "_" + std::to_string(info.index);
                         });

// Names that are no class: the pattern does not compile.
TEST(CodeUnitTraits, NamesItDoesNotKnowAreRefused) {
  const char16_t *const refused[] = {u"[[:alphanumeric:]]", u"[[:digits:]]",    u"[[:x:]]",
                                     u"[[:alpha1:]]",       u"[[:uni:]]",       u"[[::]]",
                                     u"[[:\uFF41lpha:]]",   u"[[:d\u0130git:]]"};
  for (std::size_t i = 0; i < std::size(refused); ++i)
    EXPECT_THROW(Expression{std::u16string(refused[i])}, boost::regex_error) << "name " << i;
}

// Case folds ASCII letters and nothing else; a digit's value is its ASCII
// value in radix 8, 10 or 16, and no other unit has one.
TEST(CodeUnitTraits, FoldingAndDigitValuesOverEveryUnit) {
  const CodeUnitTraits traits;
  int wrong = 0;
  for (unsigned c = 0; c <= 0xFFFF && wrong < 5; ++c) {
    const Unit unit = static_cast<Unit>(c);
    const unsigned folded = c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    const int digit = c < 0x80 && std::isdigit(static_cast<int>(c))    ? static_cast<int>(c - '0')
                      : c < 0x80 && std::isxdigit(static_cast<int>(c)) ? std::tolower(c) - 'a' + 10
                                                                       : -1;
    EXPECT_EQ(traits.translate_nocase(unit), folded) << "U+" << std::hex << c;
    EXPECT_EQ(traits.translate(unit), c) << "U+" << std::hex << c;
    for (const int radix : {8, 10, 16}) {
      EXPECT_EQ(traits.value(unit, radix), digit < radix ? digit : -1)
          << "U+" << std::hex << c << " in radix " << std::dec << radix;
      wrong += traits.value(unit, radix) != (digit < radix ? digit : -1);
    }
    wrong += traits.translate_nocase(unit) != folded;
  }
}

} // namespace
} // namespace torvane
