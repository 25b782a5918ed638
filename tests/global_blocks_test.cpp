// Global memory as a host sees it on Linux, where this program follows
// malloc's blocks in a table of its own: many blocks live at once, so that
// their addresses collide in the table, and released out of order, so that
// entries leave the middle of each run of collisions; every live block
// keeps its size, every released one is no longer live.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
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

} // namespace
