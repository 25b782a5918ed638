// The library's contract, checked as a host loads it.
#include "tools/qualify/check.h"
#include "tools/utf.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "interface/torvane.h"
#include "tools/exports.h"
#include "tools/system/host.h"

namespace torvane::qualify {

using namespace torvane::tools;

namespace {

using Text = std::basic_string<TorvaneChar>;
using system::SharedLibrary;

Text FromAscii(const char *ascii) {
  return Text(ascii, ascii + std::char_traits<char>::length(ascii));
}

std::string Printable(const Text &text) {
  std::string shown;
  for (const TorvaneChar unit : text) {
    char escaped[8];
    if (unit >= 0x20 && unit < 0x7F) {
      shown += static_cast<char>(unit);
    } else {
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(unit));
      shown += escaped;
    }
  }
  return shown;
}

#if defined(_WIN32)
constexpr Listed kReleaseWithHostsOwn = kReleaseWithGlobalFree;
#else
constexpr Listed kReleaseWithHostsOwn = kReleaseWithFree;
#endif

// What the host's variables hold before a call, to see that 0 leaves them.
std::uint16_t *const kCodesBefore = reinterpret_cast<std::uint16_t *>(0x1230);
TorvaneChar **const kTextsBefore = reinterpret_cast<TorvaneChar **>(0x4560);

struct Recognised {
  const char *operand;
  std::uint16_t codes[3];
  const char *number;
};

const Recognised kRecognised[] = {
    {"T5", {5, 6, 18}, "5"},
    {"C0", {7, 8, 19}, "0"},
    {"ST0012", {9, 10, 90}, "0012"},
    {"T12345678901", {5, 6, 18}, "12345678901"},
    {"C00000000000", {7, 8, 19}, "00000000000"},
    {"ST99999999999", {9, 10, 90}, "99999999999"},
};

const Text kRefused[] = {
    FromAscii("X10"),
    FromAscii("123"),
    FromAscii("T"),
    FromAscii("ST"),
    FromAscii("t5"),
    FromAscii("S5"),
    FromAscii("TS5"),
    FromAscii("T5 "),
    FromAscii(" T5"),
    FromAscii("T-5"),
    FromAscii(""),
    FromAscii("T5\n"),
    FromAscii("\nT5"),
    FromAscii("T123456789012"),
    FromAscii("ST000000000000"),
};

// Decimal digits of other scripts and blocks, which a library that asks the
// platform or a locale whether a character is a digit may take for 0 to 9.
const Text kForeignDigits[] = {
    Text{'T', 0xFF15},                              // fullwidth five
    Text{'S', 'T', 0xFF10, 0xFF10, 0xFF11, 0xFF12}, // fullwidth 0012
    Text{'T', '1', 0xFF12},                         // ASCII one, fullwidth two
    Text{'C', 0x0660},                              // Arabic-Indic zero
    Text{'T', 0x06F5},                              // extended Arabic-Indic five
    Text{'C', 0x096B},                              // Devanagari five
    Text{'T', 0x09EB},                              // Bengali five
    Text{'T', 0x0E55},                              // Thai five
    Text{'T', 0xD835, 0xDFD3},                      // mathematical bold five (U+1D7D3)
    Text{'S', 'T', 0xD835, 0xDFF6},                 // mathematical monospace zero (U+1D7F6)
    Text{'T', 0x00B2},                              // superscript two
    Text{'C', 0x2075},                              // superscript five
    Text{'T', 0x2080},                              // subscript zero
};

// One hand-over as the host received it.
struct Handover {
  std::uint16_t count = 0;
  std::uint16_t *codes = nullptr;
  TorvaneChar **texts = nullptr;
};

Handover Match(const Exports &exports, const Text &operand) {
  Handover handover;
  handover.count = exports.match(operand.c_str(), &handover.codes, &handover.texts);
  return handover;
}

// A text block, read no further than the block reaches. False when the
// block holds no terminator, or is no live block.
bool ReadText(TorvaneChar *block, Text &text) {
  const std::size_t units = system::GlobalBlockSize(block) / sizeof(TorvaneChar);
  text.clear();
  for (std::size_t i = 0; i < units; ++i) {
    if (block[i] == 0)
      return true;
    text += block[i];
  }
  return false;
}

void ReleaseEachBlock(const Handover &handover) {
  system::ReleaseGlobalBlock(handover.codes);
  for (std::uint16_t j = 0; j < handover.count; ++j)
    system::ReleaseGlobalBlock(handover.texts[j]);
  system::ReleaseGlobalBlock(handover.texts);
}

// What went wrong in one check: the first problem, and how many more.
class Problems {
public:
  void Add(const std::string &problem) {
    if (count_++ == 0)
      first_ = problem;
  }
  bool empty() const { return count_ == 0; }
  std::string str() const {
    return count_ <= 1 ? first_ : first_ + " (and " + std::to_string(count_ - 1) + " more)";
  }

private:
  std::string first_;
  int count_ = 0;
};

class Checker {
public:
  // Reports to out, or nowhere when out is null, and to outcomes. The
  // outcomes of an earlier run are written over in place, so that the
  // strings they hold already have their room and global memory stays as
  // the library leaves it.
  Checker(const std::string &path, const LibraryLoader &load, const std::string &notLoaded,
          std::FILE *out, std::vector<CheckOutcome> &outcomes)
      : path_(path), load_(load), notLoaded_(notLoaded), out_(out), outcomes_(outcomes) {}

  bool Run(const std::vector<CallerCheck> &last) {
    RunLibraryChecks();
    for (const CallerCheck &check : last) {
      const std::string why = check.run();
      Report(check.name, why.empty(), why);
    }
    return Verdict();
  }

private:
  void RunLibraryChecks() {
    if (!notLoaded_.empty()) {
      Report(CheckName(kLoadTheLibrary), false, notLoaded_);
      return;
    }
    const std::size_t inUseAtStart = system::GlobalBytesInUse();
    std::string error;
    std::unique_ptr<SharedLibrary> library = load_(error);
    if (!Report(CheckName(kLoadTheLibrary), library != nullptr, "cannot load it: " + error))
      return;
    Exports exports;
    const char *missing = ResolveExports(*library, exports);
    if (!Report(CheckName(kExportsByName), missing == nullptr,
                std::string("no export ") + (missing ? missing : "")))
      return;
    if (system::kLibraryOrdinals)
      CheckOrdinals(*library);
    Report(CheckName(kVersion), exports.getVersion() == TORVANE_FILTER_VERSION,
           "answers " + std::to_string(exports.getVersion()) + ", not " +
               std::to_string(TORVANE_FILTER_VERSION));
    Report(CheckName(kPlcId), exports.getPlcId() == 21,
           "answers " + std::to_string(exports.getPlcId()) + ", not 21");
    const Recognition recognised = InspectRecognised(exports);
    Report(CheckName(kYieldThree), recognised.results);
    CheckRefused(exports, CheckName(kYieldZero), kRefused);
    CheckRefused(exports, CheckName(kOtherScriptsDigits), kForeignDigits);
    Report(CheckName(kBlockSizes), recognised.sizes);
    Report(CheckName(kZeroFilled), recognised.filled);
    CheckReleases(exports);
    CheckWideCount(exports);
    library->Close();
    const std::size_t inUseAtEnd = system::GlobalBytesInUse();
    Report(CheckName(kGlobalMemoryBack), inUseAtEnd <= inUseAtStart + kLoaderSlack,
           std::to_string(inUseAtEnd - inUseAtStart) +
               " bytes more in use after the library was unloaded than before it was loaded");
    CheckLoadAndUnload();
  }

  // Rounds that must leave global memory as they found it, and how much a
  // host's own bookkeeping may move meanwhile: less than a byte a round.
  static constexpr int kRounds = 2000;
  static constexpr std::size_t kSlack = kRounds - 1;
  // What the system's loader may keep of one more load of a library; a leak
  // of one block a match is many times this over the check.
  static constexpr std::size_t kLoaderSlack = 1024;

  bool Report(const char *check, const Problems &problems) {
    return Report(check, problems.empty(), problems.str());
  }

  bool Report(const char *check, bool holds, const std::string &why) {
    if (static_cast<std::size_t>(checks_) == outcomes_.size())
      outcomes_.emplace_back();
    CheckOutcome &outcome = outcomes_[static_cast<std::size_t>(checks_)];
    outcome.name = check;
    outcome.passed = holds;
    outcome.detail = holds ? "" : why;
    ++checks_;
    failed_ += holds ? 0 : 1;
    if (out_ == nullptr)
      return holds;
    if (holds)
      std::fprintf(out_, "ok    %s\n", check);
    else
      std::fprintf(out_, "FAIL  %s: %s\n", check, ConsoleText(why).c_str());
    // Each line reaches the console as it is made, whatever comes after.
    std::fflush(out_);
    return holds;
  }

  bool Verdict() {
    outcomes_.resize(static_cast<std::size_t>(checks_));
    if (out_ == nullptr)
      return failed_ == 0;
    if (failed_ == 0)
      std::fprintf(out_, "PASS  %s: all %d checks hold\n", ConsoleText(path_).c_str(), checks_);
    else
      std::fprintf(out_, "FAIL  %s: %d of %d checks failed\n", ConsoleText(path_).c_str(), failed_,
                   checks_);
    std::fflush(out_);
    return failed_ == 0;
  }

  void CheckOrdinals(const SharedLibrary &library) {
    const char *names[] = {"DllFilterFree", "DllFilterGetPlcId", "DllFilterGetVersion",
                           "DllFilterLadderStrMatch"};
    Problems why;
    for (unsigned ordinal = 1; ordinal <= 4; ++ordinal)
      if (library.Ordinal(ordinal) != library.Symbol(names[ordinal - 1]))
        why.Add("ordinal " + std::to_string(ordinal) + " is not " + names[ordinal - 1]);
    if (library.Ordinal(5) != nullptr)
      why.Add("there is an ordinal 5");
    Report(CheckName(kExportsByOrdinal), why);
  }

  // What the operands that yield 3 hand over: their results, the sizes of
  // the blocks and the zero after each text.
  struct Recognition {
    Problems results;
    Problems sizes;
    Problems filled;
  };

  Recognition InspectRecognised(const Exports &exports) {
    Recognition found;
    for (const Recognised &c : kRecognised) {
      const Handover got = Match(exports, FromAscii(c.operand));
      if (got.count != 3) {
        found.results.Add(std::string(c.operand) + " answers " + std::to_string(got.count));
        continue;
      }
      const std::size_t length = std::char_traits<char>::length(c.number);
      Block(got.codes, 3 * sizeof(std::uint16_t), c.operand, "code array", found.sizes);
      Block(got.texts, 3 * sizeof(TorvaneChar *), c.operand, "text-pointer array", found.sizes);
      for (int j = 0; j < 3; ++j) {
        Block(got.texts[j], (length + 1) * sizeof(TorvaneChar), c.operand, "text block",
              found.sizes);
        Text text;
        const bool terminated = ReadText(got.texts[j], text);
        if (got.codes[j] != c.codes[j] || !terminated || text != FromAscii(c.number))
          found.results.Add(std::string(c.operand) + " result " + std::to_string(j) + " is " +
                            std::to_string(got.codes[j]) + ":" + Printable(text) + ", not " +
                            std::to_string(c.codes[j]) + ":" + c.number);
        if (!terminated || text.size() != length)
          found.filled.Add(std::string(c.operand) + " text block " + std::to_string(j) +
                           " does not end in a zero after the text");
      }
      exports.release(got.codes, got.texts, got.count);
    }
    return found;
  }

  template <std::size_t N>
  void CheckRefused(const Exports &exports, const char *check, const Text (&operands)[N]) {
    Problems why;
    for (const Text &operand : operands) {
      std::uint16_t *codes = kCodesBefore;
      TorvaneChar **texts = kTextsBefore;
      const std::uint16_t count = exports.match(operand.c_str(), &codes, &texts);
      if (count != 0 && codes != kCodesBefore && texts != kTextsBefore)
        exports.release(codes, texts, count); // a hand-over all the same: given back
      if (count != 0)
        why.Add("\"" + Printable(operand) + "\" answers " + std::to_string(count));
      else if (codes != kCodesBefore || texts != kTextsBefore)
        why.Add("\"" + Printable(operand) + "\" answers 0 but writes the host's variables");
    }
    Report(check, why);
  }

  void Block(void *block, std::size_t expected, const char *operand, const char *what,
             Problems &why) {
    const std::size_t size = system::GlobalBlockSize(block);
    if (size != expected)
      why.Add(std::string(operand) + " " + what + " of " + std::to_string(size) + " bytes, not " +
              std::to_string(expected));
    else if (!system::IsFixedGlobalBlock(block))
      why.Add(std::string(operand) + " " + what + " is not fixed memory");
  }

  // Rounds of match and release, after one round to settle: global memory
  // in use must not grow.
  void CheckSteady(const char *check, const std::function<void()> &round) {
    round();
    const std::size_t before = system::GlobalBytesInUse();
    for (int i = 0; i < kRounds; ++i)
      round();
    const std::size_t after = system::GlobalBytesInUse();
    const std::size_t grown = after > before ? after - before : 0;
    Report(check, grown <= kSlack,
           std::to_string(grown) + " bytes of global memory left behind by " +
               std::to_string(kRounds) + " rounds");
  }

  void CheckReleases(const Exports &exports) {
    const Text operand = FromAscii("ST0012");
    CheckSteady(CheckName(kReleaseWithDllFilterFree), [&] {
      const Handover got = Match(exports, operand);
      if (got.count > 0)
        exports.release(got.codes, got.texts, got.count);
    });
    CheckSteady(CheckName(kReleaseWithHostsOwn), [&] {
      const Handover got = Match(exports, operand);
      if (got.count > 0)
        ReleaseEachBlock(got);
    });
  }

  // A count passed in a wider argument counts by its low 16 bits: 65536 is
  // 0, and the text blocks stay the host's. The pointer array handed in is
  // the host's own, of 65536 entries with the three text blocks first and
  // nulls after, so that a library that counts all 32 bits releases the
  // text blocks and skips the rest, and the check goes on to say so.
  void CheckWideCount(const Exports &exports) {
    constexpr std::uint32_t kCount = 0x10000;
    const char *check = CheckName(kWideCount);
    const Handover got = Match(exports, FromAscii("T5"));
    if (got.count != 3) {
      Report(check, false, "T5 answers " + std::to_string(got.count) + ", not 3");
      return;
    }
    auto **texts =
        static_cast<TorvaneChar **>(system::AllocateGlobalBlock(kCount * sizeof(TorvaneChar *)));
    if (texts == nullptr) {
      exports.release(got.codes, got.texts, got.count);
      Report(check, false, "no global memory for a pointer array of 65536 entries");
      return;
    }
    const std::vector<TorvaneChar *> blocks(got.texts, got.texts + got.count);
    std::copy(blocks.begin(), blocks.end(), texts);
    system::ReleaseGlobalBlock(got.texts);
    // The array, too, is the library's to release now.
    ReleaseWithWideCount(exports.release, got.codes, texts, kCount);
    Problems why;
    for (std::size_t j = 0; j < blocks.size(); ++j) {
      if (system::IsLiveGlobalBlock(blocks[j]))
        system::ReleaseGlobalBlock(blocks[j]);
      else
        why.Add("text block " + std::to_string(j) + " was released");
    }
    Report(check, why);
  }

  void CheckLoadAndUnload() {
    std::string why;
    for (int cycle = 0; cycle < 100 && why.empty(); ++cycle) {
      std::string error;
      const std::unique_ptr<SharedLibrary> library = load_(error);
      Exports exports;
      if (!library || ResolveExports(*library, exports) != nullptr) {
        why = "cycle " + std::to_string(cycle) + ": cannot load it: " + error;
        break;
      }
      const Handover got = Match(exports, FromAscii("T5"));
      if (got.count != 3)
        why = "cycle " + std::to_string(cycle) + ": T5 answers " + std::to_string(got.count);
      else
        exports.release(got.codes, got.texts, got.count);
      library->Close();
      if (system::IsLoaded(path_))
        why = "cycle " + std::to_string(cycle) + ": still loaded after it was unloaded";
    }
    Report(CheckName(kLoadAndUnload), why.empty(), why);
  }

  std::string path_;
  const LibraryLoader &load_;
  std::string notLoaded_;
  std::FILE *out_;
  std::vector<CheckOutcome> &outcomes_;
  int checks_ = 0;
  int failed_ = 0;
};

} // namespace

// The checks run twice, the first time silently: what this program, the
// loader and the allocator keep from a first run (buffers, caches) is then
// in place before the second one measures global memory.
bool CheckLibrary(const std::string &path, const LibraryLoader &load, std::FILE *out,
                  std::vector<CheckOutcome> &outcomes, const std::vector<CallerCheck> &last,
                  const std::string &notLoaded) {
  const system::FollowGlobalBlocks follow;
  outcomes.clear();
  Checker(path, load, notLoaded, nullptr, outcomes).Run({});
  return Checker(path, load, notLoaded, out, outcomes).Run(last);
}

} // namespace torvane::qualify
