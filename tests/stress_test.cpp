// Many matches and very long operands: no growth of the heap, and the right
// answer for a million characters.
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filter/CFilterHalvex.h"
#include "filter/RegexCapture.h"
#include "interface/lifetime.h"
#include "interface/torvane.h"
#include "tests/support/attached.h"
#include "tests/support/handover.h"
#include "tests/support/test_memory.h"

namespace torvane {
namespace {

using testing::CodesSentinel;
using testing::Text;
using testing::TextsSentinel;

class Stress : public testing::Attached {
protected:
  // Returns the count of the match after giving its blocks back. An answer of 0 hands nothing
  // over, so there is nothing to free and both pointers are still null.
  static std::uint16_t MatchAndRelease(const Text &operand) {
    std::uint16_t *codes = nullptr;
    TorvaneChar **texts = nullptr;
    const std::uint16_t count = DllFilterLadderStrMatch(operand.c_str(), &codes, &texts);
    if (count > 0)
      DllFilterFree(codes, texts, count);
    return count;
  }
};

TEST_F(Stress, AMillionMatchesLeaveTheHeapAsItWas) {
  // Accepted and refused operands with the count each must give. The two long ones sit on either
  // side of the limit: C with 11 digits is answered, T with 12 is not.
  const std::vector<std::pair<Text, std::uint16_t>> mix = {
      {TORVANE_TEXT("T5"), 3},
      {TORVANE_TEXT("ST0012"), 3},
      {TORVANE_TEXT("X10"), 0},
      {TORVANE_TEXT("C12345678901"), 3},
      {TORVANE_TEXT("T123456789012"), 0},
      {Text{}, 0},
      {TORVANE_TEXT("\nT5"), 0},
      {TORVANE_TEXT("123"), 0},
  };
  // One pass over every operand before the baselines are taken, so that memory allocated once and
  // then kept is not mistaken for growth.
  for (const auto &[operand, count] : mix)
    MatchAndRelease(operand);
  const long heap = testing::LiveHeapBlocks();
  const long global = testing::LiveGlobalBlocks();
  constexpr long kMatches = 1000000;
  for (long i = 0; i < kMatches; ++i) {
    // Cycles through the eight operands: match 10 uses entry 2, X10.
    const auto &[operand, count] = mix[static_cast<std::size_t>(i) % mix.size()];
    ASSERT_EQ(MatchAndRelease(operand), count) << "match " << i;
    // Checked at match 0 and every 100000 after it, which places a leak roughly; the checks after
    // the loop cover the matches since 900000.
    if (i % 100000 == 0) {
      ASSERT_EQ(testing::LiveHeapBlocks(), heap) << "after match " << i;
      ASSERT_EQ(testing::LiveGlobalBlocks(), global) << "after match " << i;
    }
  }
  EXPECT_EQ(testing::LiveHeapBlocks(), heap);
  EXPECT_EQ(testing::LiveGlobalBlocks(), global);
}

// The digits 0 to 9 over and over, so the first 11 are 01234567890.
const Text kMillionDigits = [] {
  Text digits;
  for (int i = 0; i < 1000000; ++i)
    digits.push_back(static_cast<WideChar>('0' + i % 10));
  return digits;
}();

TEST_F(Stress, AMillionDigitsAreMatchedWholeAndNeverCut) {
  struct Case {
    Text operand;
    int captured; // by RegexCapture
  };
  // The pattern alone accepts the first three, bare digits included, yet the export must answer 0
  // for all six: a captured operand can still be refused, here for its length or its missing
  // prefix.
  const Case cases[] = {
      {TORVANE_TEXT("T") + kMillionDigits, 1},
      {TORVANE_TEXT("ST") + kMillionDigits, 1},
      {kMillionDigits, 1},
      {TORVANE_TEXT("T") + kMillionDigits + TORVANE_TEXT("x"), 0},
      {kMillionDigits + TORVANE_TEXT("\n"), 0},
      {Text(1000000, 'T'), 0},
  };
  for (const Case &c : cases) {
    CFilterHalvex::CaptureSlots slots{};
    ASSERT_EQ(RegexCapture(c.operand.c_str(), CFilterHalvex::OPERAND_PATTERN, slots.data(),
                           CFilterHalvex::kSlotCount, CFilterHalvex::kSlotWidth),
              c.captured)
        << "operand of " << c.operand.size() << " units";
    if (c.captured == 1) {
      // Units 11 to 21 of the slots hold only the first 11 digits of the number, so the slot by
      // itself does not show that the operand was longer.
      EXPECT_EQ(Text(slots.begin() + 11, slots.begin() + 22), kMillionDigits.substr(0, 11));
    }
    // Recognisable values, to prove that an answer of 0 writes neither variable.
    std::uint16_t *codes = CodesSentinel();
    TorvaneChar **texts = TextsSentinel();
    EXPECT_EQ(DllFilterLadderStrMatch(c.operand.c_str(), &codes, &texts), 0);
    EXPECT_EQ(codes, CodesSentinel());
    EXPECT_EQ(texts, TextsSentinel());
  }
  // The first 11 of the same digits are still accepted after all the refusals.
  EXPECT_EQ(MatchAndRelease(TORVANE_TEXT("T") + kMillionDigits.substr(0, 11)), 3);
}

} // namespace
} // namespace torvane
