// Placement's facts where the system replaces no file at a restart.
#include "tools/install/placement.h"

namespace torvane::install {

// No replacement is ever pending here.
std::vector<std::string> PendingRenames() { return {}; }

// Nothing is staged here, so no one may change what is.
std::vector<std::string> StagedFileWriters(const std::string &) { return {}; }

} // namespace torvane::install
