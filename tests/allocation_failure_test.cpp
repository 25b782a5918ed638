// Every allocation that a match makes is made to fail in turn: the answer is
// then 0 with the host's variables untouched, or a complete hand-over, and
// nothing is left behind.
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filter/CFilter.h"
#include "interface/lifetime.h"
#include "interface/torvane.h"
#include "tests/support/handover.h"
#include "tests/support/probes.h"
#include "tests/support/test_memory.h"

namespace torvane {
namespace {

using testing::AllocationFaults;
using testing::CodesSentinel;
using testing::Expected;
using testing::ListProbe;
using testing::ReadHandover;
using testing::Results;
using testing::Text;
using testing::TextsSentinel;

// One operand to match, with the codes and texts a complete hand-over for it has to contain.
struct FaultCase {
  const char *name;
  Text operand;
  Results results;
};

void PrintTo(const FaultCase &c, std::ostream *out) { *out << c.name; }

class EveryAllocationFails : public ::testing::TestWithParam<FaultCase> {
protected:
  // The engine's caches fill on first use and stay, so a first match warms
  // them and the second one is counted.
  static long AllocationsOfOneMatch(const Text &operand) {
    ProcessAttach();
    std::uint16_t *codes = nullptr;
    TorvaneChar **texts = nullptr;
    DllFilterFree(codes, texts, DllFilterLadderStrMatch(operand.c_str(), &codes, &texts));
    ProcessDetach();
    return CountedMatch(operand);
  }
  // Attaching and freeing stay outside the counted scope, so the number covers the match alone,
  // the same stretch in which the test below makes allocations fail.
  static long CountedMatch(const Text &operand) {
    ProcessAttach();
    std::uint16_t *codes = nullptr;
    TorvaneChar **texts = nullptr;
    long allocations;
    std::uint16_t count;
    {
      AllocationFaults faults(-1);
      count = DllFilterLadderStrMatch(operand.c_str(), &codes, &texts);
      allocations = faults.Allocations();
    }
    DllFilterFree(codes, texts, count);
    ProcessDetach();
    return allocations;
  }
};

TEST_P(EveryAllocationFails, AnswersZeroOrAWholeHandOverAndLeaksNothing) {
  const FaultCase &c = GetParam();
  const long allocations = AllocationsOfOneMatch(c.operand);
  // With no allocations counted the loop below would not run and the test would pass without
  // checking anything.
  ASSERT_GT(allocations, 5);
  for (long failAt = 0; failAt < allocations; ++failAt) {
    SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
    // Taken before attaching and compared after detaching, so the filter itself has to be given
    // back too. The trace above is made first and lives to the end of the pass, so its own memory
    // is in both counts.
    const long heapBefore = testing::LiveHeapBlocks();
    const long globalBefore = testing::LiveGlobalBlocks();
    ProcessAttach();
    ASSERT_NE(g_filter, nullptr);
    std::uint16_t *codes = CodesSentinel();
    TorvaneChar **texts = TextsSentinel();
    std::uint16_t count;
    bool failed;
    {
      // Starts only after the attach, so failAt counts from the match's first allocation. The
      // scope ends before the checks, which may allocate freely.
      AllocationFaults faults(failAt);
      count = DllFilterLadderStrMatch(c.operand.c_str(), &codes, &texts);
      failed = faults.Failed();
    }
    // Shows that the chosen allocation was really reached; otherwise the pass would only have
    // tested an ordinary match.
    EXPECT_TRUE(failed);
    if (count == 0) {
      EXPECT_EQ(codes, CodesSentinel());
      EXPECT_EQ(texts, TextsSentinel());
    } else {
      // A match may survive a failed allocation, but then its answer has to be complete; a
      // shortened list is an error here.
      EXPECT_EQ(ReadHandover(codes, texts, count), c.results);
      DllFilterFree(codes, texts, count);
    }
    ProcessDetach();
    EXPECT_EQ(testing::LiveGlobalBlocks(), globalBefore);
    EXPECT_EQ(testing::LiveHeapBlocks(), heapBefore);
  }
}

// A long number makes the filter's copies of it allocate too.
INSTANTIATE_TEST_SUITE_P(Operands, EveryAllocationFails,
                         ::testing::Values(FaultCase{"short", TORVANE_TEXT("T5"),
                                                     Expected({5, 6, 18}, TORVANE_TEXT("5"))},
                                           FaultCase{
                                               "long", TORVANE_TEXT("ST12345678901"),
                                               Expected({9, 10, 90}, TORVANE_TEXT("12345678901"))}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FailedAttach, LeavesNoFilterAndMatchesAnswerZero) {
  {
    // The first allocation of the attach fails. ProcessAttach has to absorb that without throwing
    // and leave g_filter null.
    AllocationFaults faults(0);
    ProcessAttach();
  }
  EXPECT_EQ(g_filter, nullptr);
  std::uint16_t *codes = CodesSentinel();
  TorvaneChar **texts = TextsSentinel();
  EXPECT_EQ(DllFilterLadderStrMatch(TORVANE_TEXT("T5"), &codes, &texts), 0);
  EXPECT_EQ(codes, CodesSentinel());
  EXPECT_EQ(texts, TextsSentinel());
}

TEST(AddResultFailing, KeepsTheListsInStep) {
  const Text longText = TORVANE_TEXT("a text too long to be kept in place");
  // Has no upper bound: once failAt lies beyond the last allocation the five calls make, nothing
  // fails and the loop ends.
  for (long failAt = 0;; ++failAt) {
    ListProbe filter;
    bool failed;
    {
      AllocationFaults faults(failAt);
      // The exception is expected and dropped, because what counts is the state it leaves in the
      // two lists.
      try {
        for (std::uint16_t code = 0; code < 5; ++code)
          filter.AddResult(code, longText.c_str());
      } catch (const std::bad_alloc &) {
      }
      failed = faults.Failed();
    }
    ASSERT_EQ(filter.m_codes.size(), filter.m_texts.size()) << "allocation " << failAt;
    // What remains has to be an unbroken run from the start: if the fourth call fails, codes 0, 1
    // and 2 with their texts.
    for (std::size_t j = 0; j < filter.m_codes.size(); ++j) {
      EXPECT_EQ(filter.m_codes[j], j);
      EXPECT_EQ(filter.m_texts[j], longText);
    }
    if (!failed)
      break;
  }
}

} // namespace
} // namespace torvane
