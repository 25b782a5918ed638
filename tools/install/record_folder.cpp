/*
 * Walks the folders of a record path in the order given and decides whether records may be put
 * there. It stops at the first folder that is missing or that an account outside IsTrusted could
 * change or redirect, using the same rights test, MayChange, as the library check.
 */
#include "tools/install/record_folder.h"

namespace torvane::install {

FolderDecision DecideRecordFolder(const std::vector<FolderFacts> &path,
                                  const std::string &runningSid) {
  FolderDecision decision;
  // Stays at path.size() where every folder exists, and also on a refusal, so refused has to be
  // looked at first.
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
    // Tested before isFolder, so that a link is refused as a link whatever it leads to.
    if (folder.link)
      return refuse("a link (a junction or a symbolic link) stands on the record folder's path, "
                    "which could send the records elsewhere; refused");
    if (!folder.isFolder)
      return refuse("a file stands where the record folder's path needs a folder");
    const Protection &access = folder.access;
    if (access.unread)
      return refuse("its owner and permissions cannot be read: " + *access.unread);
    // An owner can rewrite the permissions at will, so a harmless access list does not make up for
    // an untrusted owner.
    if (!IsTrusted(access.owner, runningSid))
      return refuse("owned by " + Named(access.owner) +
                    ", not by SYSTEM, Administrators or TrustedInstaller, who could change it or "
                    "put a link in it; refused (remove it, or give it to Administrators)");
    const std::string reset = "; refused (remove it, or let only SYSTEM and Administrators change "
                              "it: icacls \"" +
                              folder.path +
                              "\" /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F "
                              "*S-1-5-32-544:(OI)(CI)F *S-1-5-32-545:(OI)(CI)RX)";
    // A null access list grants everything yet has no entries, so the loop below would find
    // nothing to refuse.
    if (access.noDacl)
      return refuse("it has no access list, so that everyone may change it or put a link in it" +
                    reset);
    // The role sets which rights matter: a grant of 0x0002 (add a file) to Users refuses a kFolder
    // step but not a kAbove one, where deleting children (0x0040) does.
    for (const Protection::Grant &grant : access.allowed)
      if (!grant.inheritOnly && MayChange(access.role, grant.mask) &&
          !IsTrusted(grant.account, runningSid))
        return refuse("its permissions let " + Named(grant.account) +
                      " change it, who could put a link in it or put another folder in its place" +
                      reset);
  }
  return decision;
}

} // namespace torvane::install
