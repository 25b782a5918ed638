// The record folder when the tool runs elevated (the check at install, as
// SYSTEM): no user may block it or send SYSTEM's writes elsewhere. Each
// folder on its path that is there must be a folder, no link, owned by
// SYSTEM, Administrators, TrustedInstaller or the tool's own account, and
// changeable by no other account as its access list says (the record
// folder itself: no one else may add to it or take from it; a folder
// above: no one else may rename it, take what it holds, or change its
// permissions); each that is missing is made with permissions of its own. A share keeps the
// rules of its server. Platform-neutral: the facts are read and the folders
// made elsewhere (record_folder_win32.cpp).
#ifndef TORVANE_TOOLS_INSTALL_RECORD_FOLDER_H
#define TORVANE_TOOLS_INSTALL_RECORD_FOLDER_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/install/protection.h"

namespace torvane::install {

// One folder on the record folder's path, from the first below the root.
struct FolderFacts {
  std::string path;
  bool exists = false;
  bool isFolder = false;
  bool link = false; // a reparse point: a junction or a symbolic link
  // Its owner and access list: the role kFolder for the record folder,
  // kAbove for the folders above it.
  Protection access;
};

// What to do with the path: make the folders from firstMissing on (none
// where all are there), or refuse it, why saying so in one line that names
// the folder.
struct FolderDecision {
  bool refused = false;
  std::string why;
  std::size_t firstMissing = 0;
};
FolderDecision DecideRecordFolder(const std::vector<FolderFacts> &path,
                                  const std::string &runningSid);

// Making a folder of the path: made; there already (another made it
// between the look and the making); or failed, with the system's words.
struct MadeFolder {
  enum class Outcome { kMade, kThere, kFailed } outcome;
  std::string why;
};
// The rounds of looking at the path and making what is missing: the path
// is judged again after every making, and only a round that finds every
// folder there and refuses none ends sound; one that still finds a folder
// missing after the last making fails, naming the folder. describe gives
// the path as it is now, make makes one folder.
bool MakeRecordFolder(const std::function<std::vector<FolderFacts>()> &describe,
                      const std::function<MadeFolder(const std::string &)> &make,
                      const std::string &runningSid, std::string &error);

// The permissions a record folder is made with: SYSTEM and Administrators
// in full, Users reading, none inherited from above; by SID, which every
// language of Windows knows.
constexpr const char *kRecordFolderSddl =
    "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// Elevated and on a local drive: the folder's path checked and its missing
// folders made as above; false, with error in one line, where it is
// refused or a folder cannot be made. Otherwise nothing is done (the
// record's own MakeFolders makes what is missing).
bool GuardRecordFolder(const std::string &folder, std::string &error);

} // namespace torvane::install

#endif
