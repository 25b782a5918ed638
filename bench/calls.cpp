// torvane-calls: the round trip through the built library against the old
// engine and the floor, all in one program, for platforms and tools where
// Google Benchmark is not at hand (Windows under Wine; callgrind).
//
//   torvane-calls run round-trip|old-engine|floor OPERAND COUNT
//       makes COUNT calls and prints nothing: run under callgrind with two
//       counts, the difference of the instruction totals is per call.
//   torvane-calls time COUNT
//       for each operand, the median of 5 runs of COUNT calls each: time per
//       round trip, per old-engine call and per floor call, and the ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/references.h"
#include "interface/torvane.h"
#include "tools/exports.h"
#include "tools/system/host.h"

namespace {

using torvane::WideChar;

torvane::tools::Exports exports;

void RoundTrip(const WideChar *operand) {
  std::uint16_t *codes = nullptr;
  WideChar **texts = nullptr;
  const std::uint16_t count = exports.match(operand, &codes, &texts);
  if (count > 0)
    exports.release(codes, texts, count);
}

using Work = void (*)(const WideChar *);

Work Find(const char *name) {
  if (std::strcmp(name, "round-trip") == 0)
    return RoundTrip;
  if (std::strcmp(name, "old-engine") == 0)
    return torvane::bench::OldEngine;
  if (std::strcmp(name, "floor") == 0)
    return torvane::bench::Floor;
  return nullptr;
}

std::basic_string<WideChar> Operand(const char *ascii) {
  return std::basic_string<WideChar>(ascii, ascii + std::strlen(ascii));
}

// Nanoseconds per call: the median of 5 runs.
double Time(Work work, const WideChar *operand, long count) {
  std::vector<double> runs;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i)
      work(operand);
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    runs.push_back(took.count() / static_cast<double>(count));
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

int Usage() {
  std::fputs("usage: torvane-calls run round-trip|old-engine|floor OPERAND COUNT\n"
             "       torvane-calls time COUNT\n",
             stderr);
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  const std::string path = torvane::system::DefaultLibraryPath();
  std::string error;
  const torvane::system::SharedLibrary library(path, error);
  if (!library) {
    std::fprintf(stderr, "torvane-calls: %s: %s\n", path.c_str(), error.c_str());
    return 2;
  }
  if (torvane::tools::ResolveExports(library, exports) != nullptr)
    return 2;

  if (argc == 5 && std::strcmp(argv[1], "run") == 0) {
    const Work work = Find(argv[2]);
    if (work == nullptr)
      return Usage();
    const std::basic_string<WideChar> operand = Operand(argv[3]);
    for (long i = std::atol(argv[4]); i > 0; --i)
      work(operand.c_str());
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "time") == 0) {
    const long count = std::max(1L, std::atol(argv[2]));
    std::printf("%-8s %14s %14s %10s %14s %10s\n", "operand", "round trip ns", "old engine ns",
                "rt / old", "floor ns", "rt / floor");
    for (const char *name : {"T5", "ST0012", "X10", "123"}) {
      const std::basic_string<WideChar> operand = Operand(name);
      const double roundTrip = Time(RoundTrip, operand.c_str(), count);
      const double oldEngine = Time(torvane::bench::OldEngine, operand.c_str(), count);
      const double floor = Time(torvane::bench::Floor, operand.c_str(), count);
      std::printf("%-8s %14.0f %14.0f %10.3f %14.1f %10.1f\n", name, roundTrip, oldEngine,
                  roundTrip / oldEngine, floor, roundTrip / floor);
    }
    return 0;
  }
  return Usage();
}
