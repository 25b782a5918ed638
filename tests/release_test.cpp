/*
 * Checks which global-memory blocks DllFilterFree gives back, and in what order, by comparing the
 * recorded release events with the pointers of a real match of T5. SetUp makes the match and
 * clears the record, the test calls DllFilterFree, and Released turns the record into a list of
 * blocks. Whatever a call is meant to leave behind, the test then frees itself.
 */
#include <vector>

#include <gtest/gtest.h>

#include "interface/lifetime.h"
#include "interface/torvane.h"
#include "platform/global_memory.h"
#include "tests/support/test_memory.h"
#include "tools/exports.h"

namespace torvane {
namespace {

using testing::GlobalEvent;

// A hand-over as a match leaves it, and the order its blocks must go back in.
class Release : public ::testing::Test {
protected:
  void SetUp() override {
    ProcessAttach();
    ASSERT_EQ(DllFilterLadderStrMatch(TORVANE_TEXT("T5"), &codes, &texts), 3);
    // Copied because DllFilterFree releases the texts array, after which its entries can no longer
    // be read.
    textBlocks = {texts[0], texts[1], texts[2]};
    // Drops the events of the match's own allocations, so that the record starts with the call
    // under test.
    testing::ClearGlobalEvents();
  }
  void TearDown() override { ProcessDetach(); }

  std::vector<const void *> Released() const {
    std::vector<const void *> blocks;
    for (const GlobalEvent &event : testing::GlobalEvents()) {
      // Not fatal: an allocation fails the test, but its block still joins the list.
      EXPECT_EQ(event.kind, GlobalEvent::Released);
      blocks.push_back(event.block);
    }
    return blocks;
  }
  void ReleaseTextBlocks() {
    for (const void *block : textBlocks)
      platform::GlobalFree(const_cast<void *>(block));
  }

  std::uint16_t *codes = nullptr;
  TorvaneChar **texts = nullptr;
  std::vector<const void *> textBlocks;
};

TEST_F(Release, CodesThenTextsInIndexOrderThenThePointerArray) {
  EXPECT_EQ(DllFilterFree(codes, texts, 3), 0);
  EXPECT_EQ(Released(),
            (std::vector<const void *>{codes, textBlocks[0], textBlocks[1], textBlocks[2], texts}));
}

TEST_F(Release, CountZeroReleasesTheTwoArraysOnly) {
  EXPECT_EQ(DllFilterFree(codes, texts, 0), 0);
  EXPECT_EQ(Released(), (std::vector<const void *>{codes, texts}));
  ReleaseTextBlocks();
}

TEST_F(Release, OnlyTheLowSixteenBitsOfAWiderCountCount) {
  // A host may pass the count in a wider argument; 65536 is then 0.
  EXPECT_EQ(tools::ReleaseWithWideCount(&DllFilterFree, codes, texts, 0x10000), 0);
  EXPECT_EQ(Released(), (std::vector<const void *>{codes, texts}));
  ReleaseTextBlocks();
}

TEST_F(Release, NullCodeArrayIsSkipped) {
  // The recorder also logs a release of null, so a null passed on to GlobalFree would show up as
  // an extra entry here.
  EXPECT_EQ(DllFilterFree(nullptr, texts, 3), 0);
  EXPECT_EQ(Released(),
            (std::vector<const void *>{textBlocks[0], textBlocks[1], textBlocks[2], texts}));
  platform::GlobalFree(codes);
}

TEST_F(Release, NullTextArrayAndNullTextBlocksAreSkipped) {
  // Kept because the entry is overwritten next; DllFilterFree then never sees this block.
  const void *middle = texts[1];
  texts[1] = nullptr;
  EXPECT_EQ(DllFilterFree(nullptr, texts, 3), 0);
  EXPECT_EQ(Released(), (std::vector<const void *>{textBlocks[0], textBlocks[2], texts}));
  testing::ClearGlobalEvents();
  EXPECT_EQ(DllFilterFree(codes, nullptr, 3), 0);
  EXPECT_EQ(Released(), (std::vector<const void *>{codes}));
  platform::GlobalFree(const_cast<void *>(middle));
}

TEST_F(Release, EveryBlockOfTheHandOverGoesBack) {
  const long live = testing::LiveGlobalBlocks();
  DllFilterFree(codes, texts, 3);
  // Five blocks: the code array, three texts and the pointer array.
  EXPECT_EQ(testing::LiveGlobalBlocks(), live - 5);
}

} // namespace
} // namespace torvane
