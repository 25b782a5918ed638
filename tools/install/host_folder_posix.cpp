// The host's folder on POSIX: a folder's identity by stat, links followed.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "tools/install/host_folder.h"

namespace torvane::install {

FolderIdentity IdentifyFolder(const std::string &folder) {
  FolderIdentity identity;
  struct stat status;
  if (stat(folder.c_str(), &status) != 0) {
    identity.missing = errno == ENOENT || errno == ENOTDIR;
    identity.unread = std::strerror(errno);
    return identity;
  }
  identity.volume = static_cast<std::uint64_t>(status.st_dev);
  identity.index = static_cast<std::uint64_t>(status.st_ino);
  return identity;
}

} // namespace torvane::install
