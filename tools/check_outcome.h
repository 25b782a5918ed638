// What the self-check answers, one outcome a check, and how it loads the
// library: what its record (tools/record/) takes from it, apart from the
// check itself (qualify/check.h).
#ifndef TORVANE_TOOLS_CHECK_OUTCOME_H
#define TORVANE_TOOLS_CHECK_OUTCOME_H

#include <functional>
#include <memory>
#include <string>

#include "tools/system/host.h"

namespace torvane::tools {

struct CheckOutcome {
  std::string name;
  bool passed;
  std::string detail; // what it saw, where it failed; empty where it held
};
// How the check loads the library, each time it does: null, with error
// saying why, where it cannot.
using LibraryLoader = std::function<std::unique_ptr<system::SharedLibrary>(std::string &error)>;

} // namespace torvane::tools

#endif
