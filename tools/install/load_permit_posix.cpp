#include "tools/install/load_permit.h"

namespace torvane::install {

// No account here is elevated as Windows elevates one: every library may
// be loaded as it is.
LoadPermit::LoadPermit(const std::string &) {}
LoadPermit::~LoadPermit() {}

} // namespace torvane::install
