/*
 * Exercises the exported functions as a host calls them, together with the attach and detach that
 * create and clear the shared g_filter. A match hands two arrays to the caller, who gives them
 * back to DllFilterFree with the count returned. Where a match has to answer 0, the variables
 * start as sentinels, so a write to them would show. The last tests run without the fixture,
 * because they need g_filter to be null or change it themselves, or do not use it.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "interface/boundary.h"
#include "interface/lifetime.h"
#include "interface/torvane.h"
#include "tests/support/attached.h"
#include "tests/support/handover.h"

namespace torvane {
namespace {

using testing::CodesSentinel;
using testing::Expected;
using testing::ReadHandover;
using testing::TextsSentinel;

class Exports : public testing::Attached {};

TEST_F(Exports, IdentifyTheFilterBeforeAndAfterMatches) {
  // Repeated so that identity calls also follow a completed match and free, not just a fresh
  // start.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(DllFilterGetVersion(), TORVANE_FILTER_VERSION);
    EXPECT_EQ(DllFilterGetPlcId(), 21);
    std::uint16_t *codes = nullptr;
    TorvaneChar **texts = nullptr;
    ASSERT_EQ(DllFilterLadderStrMatch(TORVANE_TEXT("C7"), &codes, &texts), 3);
    EXPECT_EQ(DllFilterFree(codes, texts, 3), 0);
  }
}

TEST_F(Exports, TwoHandOversAreIndependent) {
  std::uint16_t *firstCodes = nullptr, *secondCodes = nullptr;
  TorvaneChar **firstTexts = nullptr, **secondTexts = nullptr;
  ASSERT_EQ(DllFilterLadderStrMatch(TORVANE_TEXT("T5"), &firstCodes, &firstTexts), 3);
  ASSERT_EQ(DllFilterLadderStrMatch(TORVANE_TEXT("T5"), &secondCodes, &secondTexts), 3);
  EXPECT_NE(firstCodes, secondCodes);
  EXPECT_NE(firstTexts, secondTexts);
  for (int j = 0; j < 3; ++j)
    EXPECT_NE(firstTexts[j], secondTexts[j]);
  // The second hand-over is freed and another operand matched before the first is read, so storage
  // shared between them would show up as changed codes or texts.
  EXPECT_EQ(DllFilterFree(secondCodes, secondTexts, 3), 0);
  std::uint16_t *otherCodes = nullptr;
  TorvaneChar **otherTexts = nullptr;
  ASSERT_EQ(DllFilterLadderStrMatch(TORVANE_TEXT("ST9"), &otherCodes, &otherTexts), 3);
  EXPECT_EQ(ReadHandover(firstCodes, firstTexts, 3), Expected({5, 6, 18}, TORVANE_TEXT("5")));
  DllFilterFree(otherCodes, otherTexts, 3);
  DllFilterFree(firstCodes, firstTexts, 3);
}

TEST_F(Exports, NullArgumentsAnswerZeroAndWriteNothing) {
  std::uint16_t *codes = CodesSentinel();
  TorvaneChar **texts = TextsSentinel();
  // Only one argument is null in each call, so each check is tested by itself.
  EXPECT_EQ(DllFilterLadderStrMatch(nullptr, &codes, &texts), 0);
  EXPECT_EQ(DllFilterLadderStrMatch(TORVANE_TEXT("T5"), nullptr, &texts), 0);
  EXPECT_EQ(DllFilterLadderStrMatch(TORVANE_TEXT("T5"), &codes, nullptr), 0);
  EXPECT_EQ(codes, CodesSentinel());
  EXPECT_EQ(texts, TextsSentinel());
}

TEST(ExportsWithoutFilter, MatchAnswersZeroAndIdentityStillAnswers) {
  // A precondition: a filter left attached by an earlier test would make the match below succeed.
  ASSERT_EQ(g_filter, nullptr);
  std::uint16_t *codes = CodesSentinel();
  TorvaneChar **texts = TextsSentinel();
  EXPECT_EQ(DllFilterLadderStrMatch(TORVANE_TEXT("T5"), &codes, &texts), 0);
  EXPECT_EQ(codes, CodesSentinel());
  EXPECT_EQ(texts, TextsSentinel());
  EXPECT_EQ(DllFilterGetVersion(), TORVANE_FILTER_VERSION);
  EXPECT_EQ(DllFilterGetPlcId(), 21);
}

TEST(Lifetime, AttachCreatesOneFilterAndDetachClearsIt) {
  ProcessAttach();
  EXPECT_NE(g_filter, nullptr);
  ProcessDetach();
  EXPECT_EQ(g_filter, nullptr);
  // Detaching again with no filter left has to be harmless.
  ProcessDetach();
  EXPECT_EQ(g_filter, nullptr);
}

TEST(Guarded, TurnsEveryFailureIntoZero) {
  EXPECT_EQ(Guarded([]() -> std::uint16_t { return 3; }), 3);
  EXPECT_EQ(Guarded([]() -> std::uint16_t { throw std::runtime_error("engine"); }), 0);
  // An int is no std::exception, so this passes only if Guarded catches everything. The written
  // return types are needed because a lambda that only throws would otherwise return void.
  EXPECT_EQ(Guarded([]() -> std::uint16_t { throw 42; }), 0);
}

} // namespace
} // namespace torvane
