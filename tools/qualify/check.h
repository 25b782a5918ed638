// The self-check: the library's contract, checked where it runs.
#ifndef TORVANE_TOOLS_QUALIFY_CHECK_H
#define TORVANE_TOOLS_QUALIFY_CHECK_H

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tools/check_outcome.h"

namespace torvane::qualify {

// Every check of every build, in the order they run, by the name its line
// gives, and when it runs where not always: the list that torvane-host
// --check --list prints and the guides quote.
enum Listed : std::size_t {
  kLoadTheLibrary,
  kExportsByName,
  kExportsByOrdinal,
  kVersion,
  kPlcId,
  kYieldThree,
  kYieldZero,
  kOtherScriptsDigits,
  kBlockSizes,
  kZeroFilled,
  kReleaseWithDllFilterFree,
  kReleaseWithGlobalFree,
  kReleaseWithFree,
  kWideCount,
  kGlobalMemoryBack,
  kLoadAndUnload,
  kFileHashed,
  kPackageFiles,
  kHostFolder,
  kHostCopy,
  kListedChecks
};
struct ListedCheck {
  Listed check;
  const char *name;
  const char *when; // null where it always runs
};
inline constexpr ListedCheck kCheckList[kListedChecks] = {
    {kLoadTheLibrary, "load the library", nullptr},
    {kExportsByName, "exports by name", nullptr},
    {kExportsByOrdinal, "exports by ordinal", "on Windows"},
    {kVersion, "version", nullptr},
    {kPlcId, "plc id", nullptr},
    {kYieldThree, "operands that yield 3: codes and texts", nullptr},
    {kYieldZero, "operands that yield 0, variables untouched", nullptr},
    {kOtherScriptsDigits, "digits of other scripts yield 0", nullptr},
    {kBlockSizes, "block sizes, fixed blocks", nullptr},
    {kZeroFilled, "zero-filled text blocks", nullptr},
    {kReleaseWithDllFilterFree, "release with DllFilterFree", nullptr},
    {kReleaseWithGlobalFree, "release with the host's own GlobalFree", "on Windows"},
    {kReleaseWithFree, "release with the host's own free", "elsewhere"},
    {kWideCount, "count 65536 taken as 0: text blocks untouched", nullptr},
    {kGlobalMemoryBack, "global memory back where it started", nullptr},
    {kLoadAndUnload, "repeated load and unload", nullptr},
    {kFileHashed, "the file checked is the file hashed", "with --report, --report-in or --sbom"},
    {kPackageFiles, "the package's own files hold its bytes, now or after a restart",
     "with --library-sha256 or --tool-sha256"},
    {kHostFolder, "the host's folder is not the other architecture's package's",
     "with --other-package"},
    {kHostCopy, "the host's copy holds the bytes checked, now or after a restart",
     "with --host-copy"},
};
// Each row where its name says, so that a check reports under its own name.
constexpr bool InListedOrder() {
  for (std::size_t i = 0; i < kListedChecks; ++i)
    if (kCheckList[i].check != i)
      return false;
  return true;
}
static_assert(InListedOrder());
constexpr const char *CheckName(Listed check) { return kCheckList[check].name; }

// Loads the library at path as a host does, each time through load, and
// checks its contract, one line each on out: the checks of kCheckList up to
// kLoadAndUnload that run on this platform. The caller's checks, where
// given, come after them, before the verdict line; true when every check
// holds. Each check's outcome is also added to outcomes, in the order of
// the lines. Where notLoaded says why the library may not be loaded, it is
// not: the load fails with those words.
struct CallerCheck {
  const char *name = nullptr;
  // What it saw where it failed; empty where it held.
  std::function<std::string()> run;
};
bool CheckLibrary(const std::string &path, const tools::LibraryLoader &load, std::FILE *out,
                  std::vector<tools::CheckOutcome> &outcomes,
                  const std::vector<CallerCheck> &last = {}, const std::string &notLoaded = {});

} // namespace torvane::qualify

#endif
