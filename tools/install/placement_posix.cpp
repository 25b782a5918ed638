// Placement's facts where the system replaces no file at a restart.
#include "tools/install/placement.h"

namespace torvane::install {

// No replacement is ever pending here.
std::vector<std::string> PendingRenames() { return {}; }

} // namespace torvane::install
