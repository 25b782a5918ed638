// The record folder where no account is elevated: nothing to guard.
#include "tools/install/record_folder.h"

namespace torvane::install {

// No account here is elevated as Windows elevates one.
bool GuardRecordFolder(const std::string &, std::string &) { return true; }

} // namespace torvane::install
