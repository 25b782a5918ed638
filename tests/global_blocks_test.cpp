// Global memory as a host sees it on Linux, where this program follows
// malloc's blocks in a table of its own: many blocks live at once, so that
// their addresses collide in the table, and released out of order, so that
// entries leave the middle of each run of collisions; every live block
// keeps its size, every released one is no longer live.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tools/system/host.h"

namespace {

using namespace torvane::system;

TEST(GlobalBlocks, ManyLiveBlocksCollidingInTheTable) {
  // More than half of the table's slots: runs of collisions are certain.
  constexpr std::size_t kBlocks = 10000;
  std::vector<std::pair<void *, std::size_t>> live, released;
  live.reserve(kBlocks);
  released.reserve(kBlocks);
  std::vector<std::size_t> order(kBlocks);
  for (std::size_t i = 0; i < kBlocks; ++i)
    order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  const FollowGlobalBlocks following;
  for (std::size_t i = 0; i < kBlocks; ++i)
    live.emplace_back(AllocateGlobalBlock(1 + i % 97), 1 + i % 97);
  // Every other block, in a shuffled order, released.
  std::vector<bool> gone(kBlocks, false);
  for (std::size_t n = 0; n < kBlocks / 2; ++n) {
    const std::size_t i = order[n];
    ReleaseGlobalBlock(live[i].first);
    gone[i] = true;
    released.push_back(live[i]);
  }
  std::size_t wrong = 0, stillLive = 0;
  for (std::size_t i = 0; i < kBlocks; ++i) {
    if (gone[i])
      continue;
    if (!IsLiveGlobalBlock(live[i].first) || GlobalBlockSize(live[i].first) != live[i].second)
      ++wrong;
  }
  for (const auto &[block, size] : released)
    stillLive += IsLiveGlobalBlock(block) ? 1 : 0;
  EXPECT_EQ(wrong, 0u) << "live blocks not found with their sizes";
  EXPECT_EQ(stillLive, 0u) << "released blocks still live";
  for (std::size_t i = 0; i < kBlocks; ++i)
    if (!gone[i])
      ReleaseGlobalBlock(live[i].first);
}

// Each of the C library's calls that hands out a block, as the library
// makes them: the block is followed with the size asked for, the contents
// a moved block had go with it, and the block it left is no longer live.
TEST(GlobalBlocks, EveryCallThatHandsOutABlockIsFollowed) {
  const FollowGlobalBlocks following;
  struct Case {
    const char *what;
    std::size_t had; // bytes of a block realloc is given, 0 for none
    std::size_t bytes;
  };
  const Case cases[] = {
      {"malloc", 0, 24},
      {"calloc", 0, 40},
      {"realloc of no block", 0, 56},
      {"realloc to more", 16, 1 << 20},
      {"realloc to less", 1 << 20, 8},
  };
  for (const Case &c : cases) {
    const std::string what = c.what;
    void *block = nullptr;
    void *old = nullptr;
    if (what == "malloc") {
      block = std::malloc(c.bytes);
    } else if (what == "calloc") {
      block = std::calloc(c.bytes / 8, 8);
    } else {
      old = c.had ? std::malloc(c.had) : nullptr;
      if (old)
        std::memset(old, 0x5A, c.had);
      block = std::realloc(old, c.bytes);
    }
    ASSERT_NE(block, nullptr) << c.what;
    EXPECT_TRUE(IsLiveGlobalBlock(block)) << c.what;
    EXPECT_EQ(GlobalBlockSize(block), c.bytes) << c.what;
    if (old && old != block) {
      EXPECT_FALSE(IsLiveGlobalBlock(old)) << c.what << ": the block it left";
    }
    const std::size_t kept = std::min(c.had, c.bytes);
    EXPECT_EQ(std::count(static_cast<unsigned char *>(block),
                         static_cast<unsigned char *>(block) + kept, 0x5A),
              static_cast<std::ptrdiff_t>(kept))
        << c.what;
    std::free(block);
    EXPECT_FALSE(IsLiveGlobalBlock(block)) << c.what << ": released";
  }
}

} // namespace
