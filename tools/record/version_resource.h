// The file and product versions of a PE file's version resource.
#ifndef TORVANE_TOOLS_RECORD_VERSION_RESOURCE_H
#define TORVANE_TOOLS_RECORD_VERSION_RESOURCE_H

#include <optional>
#include <string>

namespace torvane::record {

struct FileVersions {
  std::optional<std::string> file;    // "a.b.c.d"
  std::optional<std::string> product; // "a.b.c.d"
  std::string missing;                // why there are none, in words
};
FileVersions ReadFileVersions(const std::string &path);

} // namespace torvane::record

#endif
