// A host that does not serialise its matches: eight threads match at once,
// each its own sequence of operands, and every answer must be that
// operand's own, never another thread's. Nothing here waits or times.
#include <cstdint>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>
#endif

#include <gtest/gtest.h>

#include "tests/support/handover.h"
#include "tests/support/posix_library.h"

namespace {

using torvane::testing::CodesSentinel;
using torvane::testing::Expected;
using torvane::testing::Library;
using torvane::testing::ReadHandover;
using torvane::testing::Results;
using torvane::testing::Text;
using torvane::testing::TextsSentinel;

Text FromAscii(const std::string &ascii) { return Text(ascii.begin(), ascii.end()); }

struct Case {
  std::string operand;
  Results results; // none for an operand that answers 0
};

const std::vector<Case> &Cases() {
  static const std::vector<Case> cases = {
      {"T5", Expected({5, 6, 18}, FromAscii("5"))},
      {"ST0012", Expected({9, 10, 90}, FromAscii("0012"))},
      {"C0", Expected({7, 8, 19}, FromAscii("0"))},
      {"X10", {}},
      {"T12345678901", Expected({5, 6, 18}, FromAscii("12345678901"))},
      {"ST5 ", {}},
  };
  return cases;
}

// What one thread saw: its wrong answers, and the first of them in words.
struct Tally {
  int wrong = 0;
  std::string first;
};

// One thread's matches: each answer read and checked as a host reads it,
// then given back.
void MatchInTurn(const Library &library, int thread, int rounds, Tally &tally) {
  const auto match = library.Match();
  const auto release = library.Free();
  const std::vector<Case> &cases = Cases();
  for (int round = 0; round < rounds; ++round) {
    const Case &asked = cases[static_cast<std::size_t>(thread + round) % cases.size()];
    const Text operand = FromAscii(asked.operand);
    std::uint16_t *codes = CodesSentinel();
    TorvaneChar **texts = TextsSentinel();
    const std::uint16_t count = match(operand.c_str(), &codes, &texts);
    bool right;
    if (asked.results.codes.empty()) {
      right = count == 0 && codes == CodesSentinel() && texts == TextsSentinel();
    } else {
      right =
          count == asked.results.codes.size() && ReadHandover(codes, texts, count) == asked.results;
      if (count > 0)
        release(codes, texts, count);
    }
    if (!right && tally.wrong++ == 0) {
      tally.first = "thread " + std::to_string(thread) + ", round " + std::to_string(round) + ": " +
                    asked.operand + " answered " + std::to_string(count);
      if (count > 0 && count == asked.results.codes.size())
        tally.first += " with other results";
    }
  }
}

#if defined(_WIN32)
struct ThreadStart {
  const Library *library;
  int thread;
  int rounds;
  Tally *tally;
};

DWORD WINAPI RunThreadStart(LPVOID argument) {
  const ThreadStart &start = *static_cast<const ThreadStart *>(argument);
  MatchInTurn(*start.library, start.thread, start.rounds, *start.tally);
  return 0;
}
#endif

// Runs MatchInTurn on threads of their own, all started before any is
// waited for.
void MatchOnThreads(const Library &library, int rounds, std::vector<Tally> &tallies) {
  const int count = static_cast<int>(tallies.size());
#if defined(_WIN32)
  std::vector<ThreadStart> starts;
  for (int thread = 0; thread < count; ++thread)
    starts.push_back({&library, thread, rounds, &tallies[static_cast<std::size_t>(thread)]});
  std::vector<HANDLE> threads;
  for (ThreadStart &start : starts) {
    const HANDLE thread = CreateThread(nullptr, 0, RunThreadStart, &start, 0, nullptr);
    ASSERT_NE(thread, nullptr) << "CreateThread: error " << GetLastError();
    threads.push_back(thread);
  }
  WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
  for (const HANDLE thread : threads)
    CloseHandle(thread);
#else
  std::vector<std::thread> threads;
  for (int thread = 0; thread < count; ++thread)
    threads.emplace_back(MatchInTurn, std::cref(library), thread, rounds,
                         std::ref(tallies[static_cast<std::size_t>(thread)]));
  for (std::thread &thread : threads)
    thread.join();
#endif
}

TEST(OverlappingCalls, EightThreadsEachGetTheirOwnAnswers) {
  Library library;
  ASSERT_TRUE(library.Loaded()) << library.Error();
  constexpr int kThreads = 8;
  constexpr int kRounds = 400;
  std::vector<Tally> tallies(kThreads);
  MatchOnThreads(library, kRounds, tallies);
  for (const Tally &tally : tallies)
    EXPECT_EQ(tally.wrong, 0) << tally.first;
}

#if !defined(_WIN32)
// A host that forks while its other threads match (Python's multiprocessing
// does): each child matches at once, and a lock the fork left held would
// keep it waiting for ever, so a child that waits a minute counts as stuck.
TEST(OverlappingCalls, AChildForkedWhileOthersMatchCanMatch) {
  // Under valgrind the forked child of a process with threads stops in
  // valgrind itself, before it runs a line of the test; AddressSanitizer's
  // allocator (GCC 12's) takes no lock around fork, so a child forked while
  // another thread allocates can wait in the sanitizer for ever.
  if (const char *preset = std::getenv("TORVANE_TEST_PRESET");
      preset != nullptr && (std::string(preset) == "memcheck" || std::string(preset) == "asan"))
    GTEST_SKIP() << preset << " does not run a child forked from threads reliably";
  Library library;
  ASSERT_TRUE(library.Loaded()) << library.Error();
  std::atomic<bool> stop{false};
  std::vector<Tally> tallies(4);
  std::vector<std::thread> threads;
  for (std::size_t thread = 0; thread < tallies.size(); ++thread)
    threads.emplace_back([&, thread] {
      while (!stop)
        MatchInTurn(library, static_cast<int>(thread), 20, tallies[thread]);
    });
  constexpr int kChildren = 20;
  int stuck = 0;
  int wrong = 0;
  for (int child = 0; child < kChildren && stuck == 0; ++child) {
    int answer[2];
    ASSERT_EQ(pipe(answer), 0);
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
      alarm(60);
      Tally tally;
      MatchInTurn(library, child, 6, tally);
      const char said = tally.wrong == 0 ? 'y' : 'n';
      // The child says how its answers were and ends at once: the
      // hand-overs its parent's other threads held are no leak of its own.
      if (write(answer[1], &said, 1) == 1)
        kill(getpid(), SIGKILL);
      _exit(1);
    }
    close(answer[1]);
    char said = 0;
    const bool told = read(answer[0], &said, 1) == 1;
    close(answer[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    stuck += WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
    wrong += told && said != 'y';
  }
  stop = true;
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(stuck, 0) << "children that waited for a lock the fork left held";
  EXPECT_EQ(wrong, 0) << "children with wrong answers";
  for (const Tally &tally : tallies)
    EXPECT_EQ(tally.wrong, 0) << tally.first;
}

#endif

} // namespace
