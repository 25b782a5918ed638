// The cost of one round trip (DllFilterLadderStrMatch, then DllFilterFree)
// through the built library, its parts, and two references: the design's
// work on the old engine, written inline, and a floor without a regex
// engine.
#include "filter/regex_engine.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/references.h"
#include "filter/CFilter.h"
#include "filter/CFilterHalvex.h"
#include "filter/RegexCapture.h"
#include "filter/handover.h"
#include "tests/support/posix_library.h"
#include "tests/support/probes.h"
#include "tests/support/test_memory.h"

namespace {

using torvane::CFilterHalvex;
using torvane::WideChar;

// The name is the last part of a benchmark's registered name, and PrintRatios looks times up by
// the same string, so registration and lookup must build it alike.
struct Operand {
  const char *name;
  const char16_t *text;
};
// T5 and ST0012 are recognised and pay for the hand-over of blocks. X10, 123 and "T5 " are
// refused, so their rows show the cost of matching without it.
const Operand kOperands[] = {
    {"T5", u"T5"}, {"ST0012", u"ST0012"}, {"X10", u"X10"}, {"123", u"123"}, {"T5_blank", u"T5 "}};

// Heap blocks per iteration, from the program's counting operator new.
class HeapBlocks {
public:
  // Declared just before the timed loop, so that allocations made while setting up stay out of the
  // count.
  explicit HeapBlocks(benchmark::State &state) : state_(state), counting_(-1) {}
  ~HeapBlocks() {
    // The destructor runs once the loop is over; kAvgIterations divides the total by the number of
    // iterations, so 4000 blocks in 1000 iterations are shown as 4.
    state_.counters["heap_blocks"] = benchmark::Counter(
        static_cast<double>(counting_.Allocations()), benchmark::Counter::kAvgIterations);
  }

private:
  benchmark::State &state_;
  torvane::testing::AllocationFaults counting_;
};

// Loads the library at the first call and keeps it for all later benchmarks. A failed load ends
// the whole program with status 2, since neither the round trips nor the long operands can run
// without it.
const torvane::testing::Library &SharedLibrary() {
  static const torvane::testing::Library library;
  if (!library.Loaded()) {
    std::fprintf(stderr, "cannot load %s\n", TORVANE_LIBRARY_PATH);
    std::exit(2);
  }
  return library;
}

void RoundTrip(benchmark::State &state, const char16_t *operand) {
  // Both functions are fetched before the loop, so looking them up is not part of the measured
  // time.
  const auto match = SharedLibrary().Match();
  const auto release = SharedLibrary().Free();
  HeapBlocks blocks(state);
  for (auto _ : state) {
    std::uint16_t *codes = nullptr;
    TorvaneChar **texts = nullptr;
    const std::uint16_t count = match(operand, &codes, &texts);
    // With a count of 0 the two pointers are left null and there is nothing to give back.
    if (count > 0)
      release(codes, texts, count);
    benchmark::DoNotOptimize(count);
  }
}

void Reference(benchmark::State &state, void (*work)(const char16_t *), const char16_t *operand) {
  HeapBlocks blocks(state);
  for (auto _ : state)
    work(operand);
}

void BM_RegexCapture(benchmark::State &state) {
  HeapBlocks blocks(state);
  for (auto _ : state) {
    // Cleared anew in each iteration, as LadderStrMatch does for each operand. The 3 and 11 passed
    // below must agree with the slot count and width that size this buffer: 33 characters.
    CFilterHalvex::CaptureSlots slots{};
    benchmark::DoNotOptimize(
        torvane::RegexCapture(u"ST0012", CFilterHalvex::OPERAND_PATTERN, slots.data(), 3, 11));
  }
}
BENCHMARK(BM_RegexCapture);

// The compile alone, on the library's engine and on the old one.
template <typename Expression, typename Char> void CompilePattern(benchmark::State &state) {
  const std::u16string_view operand = CFilterHalvex::OPERAND_PATTERN;
  // The pattern is converted once, outside the loop, so only the compile is timed; OldEngine, by
  // contrast, converts it in every call.
  const std::basic_string<Char> pattern(operand.begin(), operand.end());
  HeapBlocks blocks(state);
  for (auto _ : state) {
    const Expression expression(pattern.data(), pattern.data() + pattern.size());
    benchmark::DoNotOptimize(expression.mark_count());
  }
}
void BM_CompilePattern(benchmark::State &state) {
  CompilePattern<torvane::Expression, torvane::EngineChar>(state);
}
BENCHMARK(BM_CompilePattern);
void BM_CompilePatternOldEngine(benchmark::State &state) {
  CompilePattern<boost::basic_regex<wchar_t>, wchar_t>(state);
}
BENCHMARK(BM_CompilePatternOldEngine);

void BM_HandOverAndRelease(benchmark::State &state) {
  // Three results make five blocks: the array of codes, the array of pointers and three texts.
  // Exporting leaves the lists as they are, so one filling serves every iteration.
  torvane::testing::ListProbe filter;
  for (const std::uint16_t code : {9, 10, 90})
    filter.AddResult(code, u"0012");
  HeapBlocks blocks(state);
  for (auto _ : state) {
    std::uint16_t *codes = nullptr;
    WideChar **texts = nullptr;
    const std::uint16_t count = filter.ExportResults(&codes, &texts);
    torvane::ReleaseHandover(codes, texts, count);
  }
}
BENCHMARK(BM_HandOverAndRelease);

// Time against length: the engine walks the operand once.
void BM_LongOperand(benchmark::State &state) {
  std::u16string operand = u"T";
  // Even the shortest operand has 1024 digits, far beyond the 11 that a slot holds, so each call
  // is refused and the loop has nothing to release.
  operand.append(static_cast<std::size_t>(state.range(0)), u'7');
  const auto match = SharedLibrary().Match();
  for (auto _ : state) {
    std::uint16_t *codes = nullptr;
    TorvaneChar **texts = nullptr;
    benchmark::DoNotOptimize(match(operand.c_str(), &codes, &texts));
  }
  state.SetComplexityN(state.range(0));
}
// The lengths run 1024, 4096, 16384 and so on up to 1048576, and the times are fitted to a
// straight line.
BENCHMARK(BM_LongOperand)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);

// torvane-host on a file of 100,000 operands, output thrown away.
void BM_HostThroughput(benchmark::State &state) {
  constexpr long kLines = 100000;
  const std::string input = "torvane-bench-operands.txt";
  {
    std::FILE *file = std::fopen(input.c_str(), "wb");
    for (long i = 0; i < kLines; ++i)
      std::fputs(i % 3 == 0 ? "X10\n" : i % 3 == 1 ? "T5\n" : "ST0012\n", file);
    // Closing flushes the buffered lines, so the file is whole before a child reads it.
    std::fclose(file);
  }
  // Started directly, not through a shell, so that no folder name can
  // change the command.
  posix_spawn_file_actions_t streams;
  // These actions are carried out in each new child, so every iteration opens the input again and
  // reads it from the start.
  posix_spawn_file_actions_init(&streams);
  posix_spawn_file_actions_addopen(&streams, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&streams, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // An array and not a pointer to the literal, because the argument list takes pointers to
  // writable characters.
  char program[] = TORVANE_HOST_PATH;
  char *const arguments[] = {program, nullptr};
  for (auto _ : state) {
    pid_t child;
    int status = -1;
    // The order matters: child is only set once the spawn has succeeded, and status may only be
    // taken apart once waitpid has filled it.
    if (posix_spawn(&child, program, &streams, nullptr, arguments, environ) != 0 ||
        waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      state.SkipWithError("torvane-host failed");
  }
  posix_spawn_file_actions_destroy(&streams);
  // The rate is lines times iterations over elapsed time: at 50 ms per iteration, 100,000 lines
  // give 2,000,000 lines per second.
  state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(kLines),
                                                     benchmark::Counter::kIsIterationInvariantRate);
  std::remove(input.c_str());
}
// The work is done in a child process, whose processor time is not counted as this one's, so the
// wall clock has to be used.
BENCHMARK(BM_HostThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's time per iteration (the median where it was
// repeated), to report the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      // A failed run has no usable time. Leaving it out of times_ makes PrintRatios drop that
      // operand's row.
      if (run.error_occurred) {
        failed_.push_back(run.benchmark_name() + ": " + run.error_message);
        continue;
      }
      // Unlike benchmark_name(), this name carries no "_median" suffix, so single runs and their
      // median share one key.
      const std::string name = run.run_name.str();
      // A median replaces any single time, and its mark keeps later single runs from overwriting
      // it. Without a median, the last run reported stands.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[name] = run.GetAdjustedRealTime();
        medians_[name] = true;
      } else if (run.run_type == Run::RT_Iteration && !medians_[name]) {
        times_[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::printf("\n%-10s %14s %14s %14s\n", "operand", "round trips/s", "rt / old engine",
                "rt / floor");
    for (const Operand &operand : kOperands) {
      const double roundTrip = Time(std::string("RoundTrip/") + operand.name);
      const double oldEngine = Time(std::string("OldEngine/") + operand.name);
      const double floor = Time(std::string("Floor/") + operand.name);
      // Time answers 0 for a benchmark that failed or was filtered out on the command line; such a
      // row is skipped, which also avoids dividing by zero.
      if (roundTrip <= 0 || oldEngine <= 0 || floor <= 0)
        continue;
      // Times are in nanoseconds, the default unit, so 2000 ns per round trip is printed as
      // 500,000 per second.
      std::printf("%-10s %14.0f %14.3f %14.1f\n", operand.name, 1e9 / roundTrip,
                  roundTrip / oldEngine, roundTrip / floor);
    }
  }

  // The benchmarks that ended in an error, each with its message.
  const std::vector<std::string> &Failed() const { return failed_; }

private:
  double Time(const std::string &name) const {
    const auto found = times_.find(name);
    return found == times_.end() ? 0 : found->second;
  }
  std::map<std::string, double> times_;
  std::map<std::string, bool> medians_;
  std::vector<std::string> failed_;
};

} // namespace

int main(int argc, char **argv) {
  for (const Operand &operand : kOperands) {
    // The library copies the name, so the temporary string may go at the end of the statement.
    benchmark::RegisterBenchmark((std::string("RoundTrip/") + operand.name).c_str(), RoundTrip,
                                 operand.text);
    benchmark::RegisterBenchmark((std::string("OldEngine/") + operand.name).c_str(), Reference,
                                 torvane::bench::OldEngine, operand.text);
    benchmark::RegisterBenchmark((std::string("Floor/") + operand.name).c_str(), Reference,
                                 torvane::bench::Floor, operand.text);
  }
  // Initialize removes the flags it knows from argv; whatever remains is reported as unrecognised
  // and ends the program.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  // A benchmark that could not run fails the program, and so its smoke test.
  for (const std::string &failure : reporter.Failed())
    std::fprintf(stderr, "failed: %s\n", failure.c_str());
  return reporter.Failed().empty() ? 0 : 1;
}
