// The self-check: the library's contract, checked where it runs.
#ifndef TORVANE_TOOLS_CHECK_H
#define TORVANE_TOOLS_CHECK_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tools/check_outcome.h"

namespace torvane::tools {

// Loads the library at path as a host does, each time through load, and checks, one line each on
// out: the four exports (by name, and by ordinal where libraries have
// ordinals), version and PLC id, operands that yield 3 and operands that
// yield 0 with the host's variables untouched, the size and zero fill of
// every block, both ways of release, a count of 65536, repeated load and
// unload, and global memory back where it started. Ends with a verdict line;
// true when every check holds. Each check's outcome is also added to
// outcomes, in the order of the lines. The caller's checks, where given,
// come last, before the verdict. Where notLoaded says why the
// library may not be loaded, it is not: the load fails with those words.
struct CallerCheck {
  const char *name = nullptr;
  // What it saw where it failed; empty where it held.
  std::function<std::string()> run;
};
bool CheckLibrary(const std::string &path, const LibraryLoader &load, std::FILE *out,
                  std::vector<CheckOutcome> &outcomes, const std::vector<CallerCheck> &last = {},
                  const std::string &notLoaded = {});

} // namespace torvane::tools

#endif
