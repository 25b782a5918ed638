/*
 * Checks that RegexCapture matches a whole subject against a pattern and copies the groups into
 * fixed-width slots of the caller's buffer. One table of cases compares the entire buffer with the
 * slots expected, using a marker value to show units that must stay unwritten. A second table
 * checks only the result, for the rules on character classes, case and ranges, and runs again
 * under a UTF-8 global locale to show that the locale has no say. Patterns that do not compile
 * must throw and leave the buffer as it was.
 */
#include <clocale>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filter/CFilterHalvex.h"
#include "filter/RegexCapture.h"
#include "tests/support/handover.h"

namespace torvane {
namespace {

using testing::Show;
using testing::Text;

// What a slot holds beforehand, so that an untouched slot shows.
constexpr WideChar kMarker = 0x2A;

// A group shorter than its slot is followed by zeros to the slot's end, not by a single
// terminator: "42" in a slot of 11 is two digits and nine zeros. The text must not be longer than
// the width, or resize would cut it.
Text Filled(const Text &text, std::size_t width) {
  Text slot = text;
  slot.resize(width, WideChar{0});
  return slot;
}
Text Untouched(std::size_t width) { return Text(width, kMarker); }

struct CaptureCase {
  const char *name;
  Text subject;
  Text pattern;
  std::uint16_t slotCount;
  std::uint16_t slotWidth;
  // 1 when the whole subject matches, 0 when it does not; a pattern that fails to compile throws
  // instead.
  int result;
  std::vector<Text> slots; // the whole buffer afterwards, slot by slot
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const CaptureCase &c, std::ostream *out) { *out << c.name; }

// Must stay above kCases, which copies it: objects in one file are initialised in the order they
// are defined. In this pattern group 1 is the prefix, which may be absent, and group 2 the number.
const Text kOperand = CFilterHalvex::OPERAND_PATTERN;

class RegexCaptureTest : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(RegexCaptureTest, CopiesGroupsIntoSlots) {
  const CaptureCase &c = GetParam();
  // One slot more than the function is told of, so that a write past the end shows: 3 slots of 11
  // get a buffer of 44 units, the last 11 as a guard.
  Text buffer(std::size_t{c.slotCount} * c.slotWidth + c.slotWidth, kMarker);
  EXPECT_EQ(
      RegexCapture(c.subject.c_str(), c.pattern.c_str(), buffer.data(), c.slotCount, c.slotWidth),
      c.result);
  Text expected;
  for (const Text &slot : c.slots)
    expected += slot;
  // Slots a case does not list are expected to hold the marker still, the guard included. An empty
  // list therefore means that nothing at all was written.
  expected.resize(buffer.size(), kMarker);
  EXPECT_EQ(buffer, expected) << Show(buffer);
}

const std::vector<CaptureCase> kCases = {
    {"prefix_and_number",
     TORVANE_TEXT("ST42"),
     kOperand,
     3,
     11,
     1,
     {Filled(TORVANE_TEXT("ST"), 11), Filled(TORVANE_TEXT("42"), 11), Untouched(11)}},
    {"absent_group_is_empty",
     TORVANE_TEXT("42"),
     kOperand,
     3,
     11,
     1,
     {Filled({}, 11), Filled(TORVANE_TEXT("42"), 11)}},
    {"long_group_fills_slot_unterminated",
     TORVANE_TEXT("T123456789012"),
     kOperand,
     3,
     11,
     1,
     {Filled(TORVANE_TEXT("T"), 11), TORVANE_TEXT("12345678901"), Untouched(11)}},
    {"group_of_slot_width",
     TORVANE_TEXT("C12345678901"),
     kOperand,
     3,
     11,
     1,
     {Filled(TORVANE_TEXT("C"), 11), TORVANE_TEXT("12345678901")}},
    {"one_slot_takes_group_one_only",
     TORVANE_TEXT("ST42"),
     kOperand,
     1,
     11,
     1,
     {Filled(TORVANE_TEXT("ST"), 11), Untouched(11)}},
    {"narrow_slots",
     TORVANE_TEXT("ST42"),
     kOperand,
     2,
     1,
     1,
     {TORVANE_TEXT("S"), TORVANE_TEXT("4")}},
    {"trailing_line_feed", TORVANE_TEXT("T5\n"), kOperand, 3, 11, 0, {}},
    {"leading_line_feed", TORVANE_TEXT("\nT5"), kOperand, 3, 11, 0, {}},
    {"line_separator", TORVANE_TEXT("T5\u2028"), kOperand, 3, 11, 0, {}},
    {"digit_of_another_script", TORVANE_TEXT("T\u0665"), kOperand, 3, 11, 0, {}},
    {"case_counts", TORVANE_TEXT("t5"), kOperand, 3, 11, 0, {}},
    {"part_of_subject_is_not_enough", TORVANE_TEXT("XT5"), kOperand, 3, 11, 0, {}},
    {"empty_subject", Text{}, kOperand, 3, 11, 0, {}},
    {"no_groups", TORVANE_TEXT("abc"), TORVANE_TEXT("abc"), 3, 4, 1, {}},
    {"group_without_part",
     TORVANE_TEXT("ac"),
     TORVANE_TEXT("(a)(b)?(c)"),
     3,
     2,
     1,
     {Filled(TORVANE_TEXT("a"), 2), Filled({}, 2), Filled(TORVANE_TEXT("c"), 2)}},
    {"surrogates_are_code_units",
     Text{0xD83D, 0xDE00},
     TORVANE_TEXT("(.)(.)"),
     2,
     1,
     1,
     {Text{0xD83D}, Text{0xDE00}}},
    {"range_is_by_code_unit", TORVANE_TEXT("\u00E9"), TORVANE_TEXT("([a-z])"), 1, 2, 0, {}},
};

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RegexCaptureTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// How the engine sees characters: code units, ASCII classes and case, no
// locale.
struct TraitsCase {
  const char *name;
  Text pattern;
  Text subject;
  int result;
};

void PrintTo(const TraitsCase &c, std::ostream *out) { *out << c.name; }

class CharacterRulesTest : public ::testing::TestWithParam<TraitsCase> {};

TEST_P(CharacterRulesTest, WholeSubjectMatchesOrNot) {
  const TraitsCase &c = GetParam();
  // One unit is room enough: no pattern in this table has a capturing group, and only the result
  // is checked.
  WideChar slot[1] = {kMarker};
  EXPECT_EQ(RegexCapture(c.subject.c_str(), c.pattern.c_str(), slot, 1, 1), c.result)
      << Show(c.subject);
}

// Ranges compare code unit values: U+0665 lies between 0x100 and 0x2000 and matches, while U+00E1
// lies above z at 0x7A and does not. The equivalence class [[=a=]] takes "A" even without (?i),
// whereas plain letters and ranges keep case apart. U+2028 counts as vertical space for \v but not
// as space for \s.
const std::vector<TraitsCase> kCharacterRules = {
    {"digit_class_is_ascii", TORVANE_TEXT("\\d[[:digit:]]"), TORVANE_TEXT("45"), 1},
    {"arabic_indic_digit_is_no_digit", TORVANE_TEXT("\\d"), TORVANE_TEXT("\u0665"), 0},
    {"fullwidth_digit_is_no_digit", TORVANE_TEXT("[[:digit:]]"), TORVANE_TEXT("\uFF15"), 0},
    {"word_is_letters_digits_underscore", TORVANE_TEXT("\\w+"), TORVANE_TEXT("a_Z9"), 1},
    {"accented_letter_is_no_word", TORVANE_TEXT("\\w"), TORVANE_TEXT("\u00E9"), 0},
    {"accented_letter_is_no_alpha", TORVANE_TEXT("[[:alpha:]]"), TORVANE_TEXT("\u00E9"), 0},
    {"class_name_in_capitals", TORVANE_TEXT("[[:ALPHA:]]"), TORVANE_TEXT("q"), 1},
    {"punct_and_space", TORVANE_TEXT("[[:punct:]][[:space:]]"), TORVANE_TEXT("-\t"), 1},
    {"line_separator_is_vertical", TORVANE_TEXT("\\v"), TORVANE_TEXT("\u2028"), 1},
    {"line_separator_is_no_space", TORVANE_TEXT("\\s"), TORVANE_TEXT("\u2028"), 0},
    {"ascii_case_folds", TORVANE_TEXT("(?i)st5"), TORVANE_TEXT("sT5"), 1},
    {"other_case_does_not_fold", TORVANE_TEXT("(?i)\u00E9"), TORVANE_TEXT("\u00C9"), 0},
    {"case_counts_without_icase", TORVANE_TEXT("ST5"), TORVANE_TEXT("st5"), 0},
    {"range_by_code_unit", TORVANE_TEXT("[\\x{100}-\\x{2000}]"), TORVANE_TEXT("\u0665"), 1},
    {"range_is_not_collation", TORVANE_TEXT("[a-z]"), TORVANE_TEXT("\u00E1"), 0},
    {"range_excludes_capitals", TORVANE_TEXT("[a-z]"), TORVANE_TEXT("Q"), 0},
    {"equivalence_folds_ascii_case", TORVANE_TEXT("[[=a=]]"), TORVANE_TEXT("A"), 1},
    {"equivalence_knows_no_accents", TORVANE_TEXT("[[=a=]]"), TORVANE_TEXT("\u00E1"), 0},
    {"collating_name", TORVANE_TEXT("[[.hyphen.]]"), TORVANE_TEXT("-"), 1},
    {"hex_escape_is_a_code_unit", TORVANE_TEXT("\\x{D83D}"), Text{0xD83D}, 1},
};

INSTANTIATE_TEST_SUITE_P(Rules, CharacterRulesTest, ::testing::ValuesIn(kCharacterRules),
                         [](const auto &info) { return std::string(info.param.name); });

// A locale that classifies U+00E9 as a letter and folds U+00C9 to it.
TEST(RegexCapture, TheUserLocaleChangesNothing) {
  // A default-constructed locale is a copy of the current global one, kept to be put back at the
  // end.
  const std::locale before;
  try {
    // The constructor throws when the system lacks this locale, before the global one is replaced,
    // so the skip below leaves nothing to restore.
    std::locale::global(std::locale("C.UTF-8"));
  } catch (const std::runtime_error &) {
    GTEST_SKIP() << "no C.UTF-8 locale here";
  }
  // Sets the C library's locale directly as well, so that functions such as towlower would follow
  // it too.
  std::setlocale(LC_ALL, "C.UTF-8");
  for (const TraitsCase &c : kCharacterRules) {
    WideChar slot[1] = {kMarker};
    // EXPECT, not ASSERT: a fatal failure would return from the test at once and leave the changed
    // locale to the tests after it.
    EXPECT_EQ(RegexCapture(c.subject.c_str(), c.pattern.c_str(), slot, 1, 1), c.result) << c.name;
  }
  // In this order the C library ends in the "C" locale, whatever the restored C++ locale sets on
  // the way.
  std::locale::global(before);
  std::setlocale(LC_ALL, "C");
}

TEST(RegexCapture, ANameThatIsNoClassDoesNotCompile) {
  Text slots(2, kMarker);
  // EXPECT_THROW also accepts types derived from the one named, so the engine's own error class
  // passes if it derives from std::runtime_error.
  EXPECT_THROW(RegexCapture(TORVANE_TEXT("a"), TORVANE_TEXT("[[:alphabet:]]"), slots.data(), 1, 2),
               std::runtime_error);
  EXPECT_THROW(
      RegexCapture(TORVANE_TEXT("a"), TORVANE_TEXT("[[.nosuchname.]]"), slots.data(), 1, 2),
      std::runtime_error);
  // Still all markers after both throws: the pattern is rejected before any slot is written.
  EXPECT_EQ(slots, Untouched(2));
}

TEST(RegexCapture, EngineErrorsLeaveTheFunction) {
  Text slots(4, kMarker);
  // The unclosed group makes the pattern invalid, and the exception reaches the caller instead of
  // becoming a result of 0, so callers have to be ready to catch it.
  EXPECT_THROW(RegexCapture(TORVANE_TEXT("a"), TORVANE_TEXT("(a"), slots.data(), 2, 2),
               std::runtime_error);
  EXPECT_EQ(slots, Untouched(4));
}

} // namespace
} // namespace torvane
