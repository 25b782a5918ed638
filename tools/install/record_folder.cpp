/*
 * Judges the folders leading to the record folder and has the missing ones made, working only on
 * facts and callbacks handed in. DecideRecordFolder walks the path from the outermost folder and
 * stops at the first one to refuse or the first one missing. MakeRecordFolder repeats look,
 * judgement and making, and reports success only from a look, never from a making.
 */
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
    // Nothing below a missing folder can exist, and those above have passed. With the second of
    // three missing, firstMissing is 1 and the last two are to be made.
    if (!folder.exists) {
      decision.firstMissing = i;
      return decision;
    }
    // Comes before the tests of access, which is not read for a link or a file.
    if (folder.link)
      return refuse("a link (a junction or a symbolic link) stands on the record folder's path, "
                    "which could send the records elsewhere; refused");
    if (!folder.isFolder)
      return refuse("a file stands where the record folder's path needs a folder");
    const Protection &access = folder.access;
    if (access.unread)
      return refuse("its owner and permissions cannot be read: " + *access.unread);
    // An owner may rewrite the access list whatever it grants, so ownership alone is reason to
    // refuse.
    if (!IsTrusted(access.owner, runningSid))
      return refuse("owned by " + Named(access.owner) +
                    ", not by SYSTEM, Administrators or TrustedInstaller, who could change it or "
                    "put a link in it; refused (remove it, or give it to Administrators)");
    const std::string reset = "; refused (remove it, or let only SYSTEM and Administrators change "
                              "it: icacls \"" +
                              folder.path +
                              "\" /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F "
                              "*S-1-5-32-544:(OI)(CI)F *S-1-5-32-545:(OI)(CI)RX)";
    // Needs its own test, as allowed is empty here and the loop below would find no one.
    if (access.noDacl)
      return refuse("it has no access list, so that everyone may change it or put a link in it" +
                    reset);
    // Inherit-only entries do not act on this folder; a folder below is judged by its own list.
    for (const Protection::Grant &grant : access.allowed)
      if (!grant.inheritOnly && MayChange(access.role, grant.mask) &&
          !IsTrusted(grant.account, runningSid))
        return refuse("its permissions let " + Named(grant.account) +
                      " change it, who could put a link in it or put another folder in its place" +
                      reset);
  }
  return decision;
}

bool MakeRecordFolder(const std::function<std::vector<FolderFacts>()> &describe,
                      const std::function<MadeFolder(const std::string &)> &make,
                      const std::string &runningSid, std::string &error) {
  // A folder someone makes between the look and the making is looked at
  // again, as often as that, and once more after the last making.
  constexpr int kMakings = 3;
  for (int making = 0;; ++making) {
    const std::vector<FolderFacts> path = describe();
    const FolderDecision decision = DecideRecordFolder(path, runningSid);
    if (decision.refused) {
      error = decision.why;
      return false;
    }
    if (decision.firstMissing == path.size())
      return true;
    // Tested after the judgement, so that what the third making left is still looked at: at most
    // three makings, four looks.
    if (making == kMakings) {
      error = path[decision.firstMissing].path +
              ": still missing after it was made, as something else makes and removes folders "
              "on the record folder's path; refused";
      return false;
    }
    for (std::size_t i = decision.firstMissing; i < path.size(); ++i) {
      const MadeFolder made = make(path[i].path);
      if (made.outcome == MadeFolder::Outcome::kFailed) {
        error = path[i].path + ": " + made.why;
        return false;
      }
      // Another's folder has not been judged yet, so nothing is made inside it before the next
      // look.
      if (made.outcome == MadeFolder::Outcome::kThere)
        break;
    }
  }
}

} // namespace torvane::install
