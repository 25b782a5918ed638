// The library as a host with threads uses it: one thread matches and hands
// each hand-over to a second that releases it, while a third asks the
// identity exports. The matches come from one thread; overlapping_calls
// has them from several at once.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/handover.h"
#include "tests/support/posix_library.h"

namespace {

using torvane::testing::Expected;
using torvane::testing::Library;
using torvane::testing::ReadHandover;
using torvane::testing::Results;

struct HandOver {
  std::uint16_t *codes;
  TorvaneChar **texts;
  std::uint16_t count;
};

TEST(Threads, MatchReleaseAndIdentityOnThreadsOfTheirOwn) {
  Library library;
  ASSERT_TRUE(library.Loaded());
  const auto match = library.Match();
  const auto release = library.Free();
  const auto version = library.GetVersion();
  const auto plcId = library.GetPlcId();

  std::mutex mutex;
  std::condition_variable ready;
  std::deque<HandOver> queue;
  bool done = false;
  constexpr int kMatches = 2000;

  int released = 0;
  bool contentsRight = true;
  std::thread releaser([&] {
    const Results expected = Expected({9, 10, 90}, u"0012");
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex);
      ready.wait(lock, [&] { return done || !queue.empty(); });
      if (queue.empty())
        return;
      const HandOver handOver = queue.front();
      queue.pop_front();
      lock.unlock();
      contentsRight &= ReadHandover(handOver.codes, handOver.texts, handOver.count) == expected;
      release(handOver.codes, handOver.texts, handOver.count);
      ++released;
    }
  });
  std::atomic<bool> stop{false};
  bool identityRight = true;
  // It asks for as long as the matches run, and gives up its turn after
  // each question: where threads take turns (valgrind), a spinning thread
  // would starve the other two.
  std::thread identity([&] {
    while (!stop) {
      identityRight &= version() == TORVANE_FILTER_VERSION && plcId() == 21;
      std::this_thread::yield();
    }
  });

  for (int i = 0; i < kMatches; ++i) {
    HandOver handOver{};
    handOver.count = match(u"ST0012", &handOver.codes, &handOver.texts);
    if (handOver.count != 3) {
      ADD_FAILURE() << "match " << i << " answered " << handOver.count;
      break;
    }
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back(handOver);
    ready.notify_one();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    ready.notify_one();
  }
  releaser.join();
  stop = true;
  identity.join();
  EXPECT_EQ(released, kMatches);
  EXPECT_TRUE(contentsRight);
  EXPECT_TRUE(identityRight);
}

} // namespace
