#include "tools/install/record_folder.h"

namespace torvane::install {

FolderDecision DecideRecordFolder(const std::vector<FolderFacts> &path,
                                  const std::string &runningSid) {
  FolderDecision decision;
  decision.firstMissing = path.size();
  for (std::size_t i = 0; i < path.size(); ++i) {
    const FolderFacts &folder = path[i];
    const auto refuse = [&decision, &folder](const std::string &why) {
      decision.refused = true;
      decision.why = folder.path + ": " + why;
      return decision;
    };
    if (!folder.exists) {
      decision.firstMissing = i;
      return decision;
    }
    if (folder.link)
      return refuse("a link (a junction or a symbolic link) stands on the record folder's path, "
                    "which could send the records elsewhere; refused");
    if (!folder.isFolder)
      return refuse("a file stands where the record folder's path needs a folder");
    if (folder.ownerUnread)
      return refuse("its owner cannot be read: " + *folder.ownerUnread);
    if (!IsTrusted(folder.owner, runningSid))
      return refuse("owned by " +
                    (folder.owner.name.empty()
                         ? folder.owner.sid
                         : folder.owner.name + " (" + folder.owner.sid + ")") +
                    ", not by SYSTEM, Administrators or TrustedInstaller, who could change it or "
                    "put a link in it; refused (remove it, or give it to Administrators)");
  }
  return decision;
}

} // namespace torvane::install
