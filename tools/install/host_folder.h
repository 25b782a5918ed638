// Whether the host's folder is the folder of the other architecture's
// package: the same folder by its identity (its volume and its index there,
// after links are followed), however either is spelled ("\.", "/", case, a
// short name, a junction, a subst drive). Platform-neutral: the identity is
// read elsewhere (host_folder_win32.cpp), the decision is made here.
#ifndef TORVANE_TOOLS_INSTALL_HOST_FOLDER_H
#define TORVANE_TOOLS_INSTALL_HOST_FOLDER_H

#include <cstdint>
#include <optional>
#include <string>

namespace torvane::install {

// A folder's identity, or why it could not be read; missing where the
// folder or a folder above it does not exist (no other error counts so).
struct FolderIdentity {
  std::optional<std::uint64_t> volume, index;
  std::string unread; // empty where read
  bool missing = false;
  bool operator==(const FolderIdentity &other) const;
};
FolderIdentity IdentifyFolder(const std::string &folder);

struct HostFolderFacts {
  std::string hostFolder, otherFolder;
  std::string thisPackage, otherPackage; // "Torvane 1.0.0 (64-bit)"
  FolderIdentity host, other;
};
// Empty where the host's folder is another than the other package's, or
// either is missing (the other package's gone, or the host's not yet
// made: no folder of it to take over); else one line naming both packages
// and both folders, or the folder that could not be read and why.
std::string HostFolderTaken(const HostFolderFacts &facts);

} // namespace torvane::install

#endif
