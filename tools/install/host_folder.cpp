#include "tools/install/host_folder.h"

namespace torvane::install {

bool FolderIdentity::operator==(const FolderIdentity &other) const {
  return unread.empty() && other.unread.empty() && volume == other.volume && index == other.index;
}

std::string HostFolderTaken(const HostFolderFacts &facts) {
  // The other package's folder gone: there is nothing of it to take over.
  if (!facts.other.unread.empty())
    return {};
  if (!facts.host.unread.empty())
    return facts.hostFolder + ": the host's folder cannot be told from the folder of " +
           facts.otherPackage + " (" + facts.otherFolder + "): " + facts.host.unread;
  if (!(facts.host == facts.other))
    return {};
  return facts.otherPackage + " is installed in " + facts.otherFolder + ", the same folder as " +
         facts.hostFolder + ", which this package, " + facts.thisPackage +
         ", would take over; give INSTALLDIR another folder, or uninstall " + facts.otherPackage +
         " first";
}

} // namespace torvane::install
