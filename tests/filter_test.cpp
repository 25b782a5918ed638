/*
 * Checks which operands a text filter answers, and how the answers travel to the caller. An
 * operand goes into `LadderStrMatch`; the results come back twice, as the filter's own lists and
 * as blocks handed over through two out-pointers. The tests read those blocks with `ReadHandover`
 * and then give them up with `ReleaseHandover`, in that order. Sentinel pointers and the count of
 * live global blocks show that an operand without an answer leaves the out-pointers alone and
 * allocates nothing that stays. The last tests exercise comparison, appending and export one at a
 * time.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filter/CFilterHalvex.h"
#include "filter/handover.h"
#include "tests/support/handover.h"
#include "tests/support/probes.h"
#include "tests/support/test_memory.h"

namespace torvane {
namespace {

using testing::CodesSentinel;
using testing::Expected;
using testing::HalvexProbe;
using testing::ListProbe;
using testing::ReadHandover;
using testing::Results;
using testing::Text;
using testing::TextsSentinel;

// The name ends up in the test's own name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct MatchCase {
  const char *name;
  Text operand;
  Results results; // empty: the operand yields 0
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const MatchCase &c, std::ostream *out) { *out << c.name; }

// Eleven digits are the longest run the table expects to match; with a "2" appended there are
// twelve, and the whole operand yields nothing. It must stay above `kMatchCases`, whose
// initialiser reads it.
const Text kDigits11 = TORVANE_TEXT("12345678901");

class LadderStrMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(LadderStrMatchTest, Answers) {
  const MatchCase &c = GetParam();
  HalvexProbe filter;
  // Sentinels rather than nulls, so that a pointer left untouched can be told from one set to
  // null.
  std::uint16_t *codes = CodesSentinel();
  WideChar **texts = TextsSentinel();
  const long liveBefore = testing::LiveGlobalBlocks();
  const std::uint16_t count = filter.LadderStrMatch(c.operand.c_str(), &codes, &texts);
  // Fatal on purpose: with a wrong count the reads below would run past the blocks handed over.
  ASSERT_EQ(count, c.results.codes.size());
  if (count == 0) {
    EXPECT_EQ(codes, CodesSentinel());
    EXPECT_EQ(texts, TextsSentinel());
    EXPECT_EQ(testing::LiveGlobalBlocks(), liveBefore);
    EXPECT_TRUE(filter.m_codes.empty());
    EXPECT_TRUE(filter.m_texts.empty());
    return;
  }
  EXPECT_EQ(ReadHandover(codes, texts, count), c.results);
  EXPECT_EQ(filter.m_codes, c.results.codes);
  EXPECT_EQ(filter.m_texts, c.results.texts);
  ReleaseHandover(codes, texts, count);
}

// The whole operand must be a capital T, C or ST and then one to eleven ASCII digits. The digits
// are kept as text, so "ST0012" gives "0012" and not 12, and a blank, a sign or a carriage return
// spoils the match.
const std::vector<MatchCase> kMatchCases = {
    {"T5", TORVANE_TEXT("T5"), Expected({5, 6, 18}, TORVANE_TEXT("5"))},
    {"C0", TORVANE_TEXT("C0"), Expected({7, 8, 19}, TORVANE_TEXT("0"))},
    {"ST0012_keeps_leading_zeros", TORVANE_TEXT("ST0012"),
     Expected({9, 10, 90}, TORVANE_TEXT("0012"))},
    {"T_11_digits", TORVANE_TEXT("T") + kDigits11, Expected({5, 6, 18}, kDigits11)},
    {"ST_11_digits", TORVANE_TEXT("ST") + kDigits11, Expected({9, 10, 90}, kDigits11)},
    {"T_12_digits_is_not_cut", TORVANE_TEXT("T") + kDigits11 + TORVANE_TEXT("2"), {}},
    {"ST_12_digits_is_not_cut", TORVANE_TEXT("ST") + kDigits11 + TORVANE_TEXT("2"), {}},
    {"no_prefix", TORVANE_TEXT("123"), {}},
    {"prefix_alone", TORVANE_TEXT("T"), {}},
    {"lower_case", TORVANE_TEXT("t5"), {}},
    {"S", TORVANE_TEXT("S5"), {}},
    {"TS", TORVANE_TEXT("TS5"), {}},
    {"X10", TORVANE_TEXT("X10"), {}},
    {"trailing_blank", TORVANE_TEXT("T5 "), {}},
    {"sign", TORVANE_TEXT("T-5"), {}},
    {"empty", Text{}, {}},
    {"trailing_carriage_return", TORVANE_TEXT("T5\r"), {}},
    {"fullwidth_digit", TORVANE_TEXT("C\uFF15"), {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, LadderStrMatchTest, ::testing::ValuesIn(kMatchCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LadderStrMatch, HandsOverFixedZeroFilledBlocksOfTheDocumentedSizes) {
  HalvexProbe filter;
  std::uint16_t *codes = nullptr;
  WideChar **texts = nullptr;
  // Cleared right before the call, so that the five events are this call's alone.
  testing::ClearGlobalEvents();
  ASSERT_EQ(filter.LadderStrMatch(TORVANE_TEXT("ST0012"), &codes, &texts), 3);
  const std::vector<testing::GlobalEvent> events = testing::GlobalEvents();
  ASSERT_EQ(events.size(), 5u);
  const std::vector<const void *> blocks = {codes, texts, texts[0], texts[1], texts[2]};
  // "ST0012" leaves "0012": four digits and a terminator are 5 code units of 2 bytes, 10 bytes for
  // each of the three texts. The codes take 3 * 2 = 6 bytes, and the pointer array depends on the
  // platform's pointer size.
  const std::vector<std::size_t> sizes = {3 * 2, 3 * sizeof(void *), 5 * 2, 5 * 2, 5 * 2};
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, testing::GlobalEvent::Allocated);
    EXPECT_EQ(events[i].block, blocks[i]);
    EXPECT_EQ(events[i].bytes, sizes[i]);
    // `GMEM_FIXED` is 0, so the combined flags are just the 0x40 of `GMEM_ZEROINIT`.
    EXPECT_EQ(events[i].flags, 0x40u) << "GMEM_FIXED | GMEM_ZEROINIT";
  }
  for (int j = 0; j < 3; ++j)
    EXPECT_EQ(texts[j][4], 0) << "terminated";
  ReleaseHandover(codes, texts, 3);
}

TEST(LadderStrMatch, AMatchWithoutResultsEmptiesTheLists) {
  HalvexProbe filter;
  std::uint16_t *codes = nullptr;
  WideChar **texts = nullptr;
  ASSERT_EQ(filter.LadderStrMatch(TORVANE_TEXT("T5"), &codes, &texts), 3);
  ReleaseHandover(codes, texts, 3);
  for (const Text operand : {TORVANE_TEXT("X"), TORVANE_TEXT("123")}) {
    // Each round fills the lists again first, so that finding them empty is the doing of the
    // failing call.
    ASSERT_EQ(filter.LadderStrMatch(TORVANE_TEXT("T5"), &codes, &texts), 3);
    ReleaseHandover(codes, texts, 3);
    EXPECT_EQ(filter.LadderStrMatch(operand.c_str(), &codes, &texts), 0);
    EXPECT_TRUE(filter.m_codes.empty());
    EXPECT_TRUE(filter.m_texts.empty());
  }
}

TEST(IsSameText, ComparesLengthAndEveryCodeUnit) {
  struct Case {
    WideText a, b;
    bool same;
  };
  // "S" against "ST" is tried both ways round, which a comparison stopping at the end of either
  // text would fail.
  const Case cases[] = {
      {TORVANE_TEXT("T"), TORVANE_TEXT("T"), true},
      {TORVANE_TEXT(""), TORVANE_TEXT(""), true},
      {TORVANE_TEXT("ST"), TORVANE_TEXT("ST"), true},
      {TORVANE_TEXT("T"), TORVANE_TEXT("t"), false},
      {TORVANE_TEXT("S"), TORVANE_TEXT("ST"), false},
      {TORVANE_TEXT("ST"), TORVANE_TEXT("S"), false},
      {TORVANE_TEXT(""), TORVANE_TEXT("T"), false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(HalvexProbe::IsSameText(c.a, c.b), c.same)
        << testing::Show(c.a) << " / " << testing::Show(c.b);
}

TEST(AddResult, AppendsACopyOfTheText) {
  ListProbe filter;
  WideChar text[] = TORVANE_TEXT("42");
  filter.AddResult(7, text);
  // Changes the caller's buffer after the call; a list that had kept the pointer would now show
  // "92".
  text[0] = '9';
  filter.AddResult(8, TORVANE_TEXT(""));
  EXPECT_EQ(filter.m_codes, (std::vector<std::uint16_t>{7, 8}));
  EXPECT_EQ(filter.m_texts, (std::vector<Text>{TORVANE_TEXT("42"), Text{}}));
}

TEST(ExportResults, KeepsTheListsAndHandsOverIndependentCopies) {
  ListProbe filter;
  filter.AddResult(1, TORVANE_TEXT("a"));
  filter.AddResult(2, TORVANE_TEXT(""));
  std::uint16_t *codes = nullptr;
  WideChar **texts = nullptr;
  ASSERT_EQ(filter.ExportResults(&codes, &texts), 2);
  // Changes the list after the export; the block handed over must still read "a".
  filter.m_texts[0][0] = 'b';
  EXPECT_EQ(ReadHandover(codes, texts, 2), (Results{{1, 2}, {TORVANE_TEXT("a"), Text{}}}));
  EXPECT_EQ(filter.m_codes.size(), 2u);
  ReleaseHandover(codes, texts, 2);
}

TEST(ExportResults, NoResultsHandOverNothing) {
  ListProbe filter;
  std::uint16_t *codes = CodesSentinel();
  WideChar **texts = TextsSentinel();
  const long liveBefore = testing::LiveGlobalBlocks();
  EXPECT_EQ(filter.ExportResults(&codes, &texts), 0);
  EXPECT_EQ(codes, CodesSentinel());
  EXPECT_EQ(texts, TextsSentinel());
  EXPECT_EQ(testing::LiveGlobalBlocks(), liveBefore);
}

} // namespace
} // namespace torvane
