/*
 * Compares two folder identities read beforehand and answers with an empty string where the
 * install may go on, else with the one line that refuses it.
 */
#include "tools/install/host_folder.h"

#include <utility>

namespace torvane::install {

// An identity that could not be read equals nothing, not even itself.
bool FolderIdentity::operator==(const FolderIdentity &other) const {
  return unread.empty() && other.unread.empty() && volume == other.volume && index == other.index;
}

// Missing is tested before unread because IdentifyFolder fills unread for a missing folder too;
// the other way round, a host folder not yet made would be refused as unreadable.
std::string HostFolderTaken(const HostFolderFacts &facts) {
  if (facts.other.missing || facts.host.missing)
    return {};
  // Denied, in use or unreachable is no proof that the folders differ.
  for (const auto &[folder, identity] :
       {std::pair(&facts.hostFolder, &facts.host), std::pair(&facts.otherFolder, &facts.other)})
    if (!identity->unread.empty())
      return "the host's folder " + facts.hostFolder + " cannot be told from the folder of " +
             facts.otherPackage + ", " + facts.otherFolder + ": " + *folder +
             " cannot be read: " + identity->unread;
  if (!(facts.host == facts.other))
    return {};
  return facts.otherPackage + " is installed in " + facts.otherFolder + ", the same folder as " +
         facts.hostFolder + ", which this package, " + facts.thisPackage +
         ", would take over; give INSTALLDIR another folder, or uninstall " + facts.otherPackage +
         " first";
}

} // namespace torvane::install
