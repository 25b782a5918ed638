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
  int result;
  std::vector<Text> slots; // the whole buffer afterwards, slot by slot
};

void PrintTo(const CaptureCase &c, std::ostream *out) { *out << c.name; }

const Text kOperand = CFilterHalvex::OPERAND_PATTERN;

class RegexCaptureTest : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(RegexCaptureTest, CopiesGroupsIntoSlots) {
  const CaptureCase &c = GetParam();
  Text buffer(std::size_t{c.slotCount} * c.slotWidth + c.slotWidth, kMarker);
  EXPECT_EQ(
      RegexCapture(c.subject.c_str(), c.pattern.c_str(), buffer.data(), c.slotCount, c.slotWidth),
      c.result);
  Text expected;
  for (const Text &slot : c.slots)
    expected += slot;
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

INSTANTIATE_TEST_SUITE_P(Cases, RegexCaptureTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RegexCapture, EngineErrorsLeaveTheFunction) {
  Text slots(4, kMarker);
  EXPECT_THROW(RegexCapture(TORVANE_TEXT("a"), TORVANE_TEXT("(a"), slots.data(), 2, 2),
               std::runtime_error);
  EXPECT_EQ(slots, Untouched(4));
}

} // namespace
} // namespace torvane
