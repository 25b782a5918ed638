/*
 * Answers every path with no versions and a fixed reason.
 */
#include "tools/record/version_resource.h"

namespace torvane::record {

FileVersions ReadFileVersions(const std::string &) {
  return {std::nullopt, std::nullopt, "version resources are read on Windows only"};
}

} // namespace torvane::record
