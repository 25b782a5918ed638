// Whether the host's copy of the library is the one the package checked:
// the same bytes; a copy the host holds, which the system replaces with the
// package's at the next restart; or another file. Platform-neutral: the
// facts are read elsewhere (placement_win32.cpp), the decision is made here.
#ifndef TORVANE_TOOLS_INSTALL_PLACEMENT_H
#define TORVANE_TOOLS_INSTALL_PLACEMENT_H

#include <optional>
#include <string>
#include <vector>

namespace torvane::install {

// The file that a pending rename puts in path's place at the next restart:
// operations is PendingFileRenameOperations (from, to, from, to, ...; "\??\"
// before a path, "!" before a destination that may be replaced, an empty
// destination for a deletion); the last rename to path counts, and a
// deletion of path after it, or a rename of path to another name, cancels
// it. Paths compare as Windows compares
// them, case aside.
std::optional<std::string> StagedReplacement(const std::vector<std::string> &operations,
                                             const std::string &path);

// Who beyond SYSTEM, Administrators, TrustedInstaller and the tool's own
// account may change a staged file, its folder or a folder above, one line
// each (protection.h's OtherWriters): what the host loads after the
// restart is what that file holds then.
std::vector<std::string> StagedFileWriters(const std::string &staged);

// PendingFileRenameOperations as the system holds it now; empty where
// there is none, or where the system has no such list.
std::vector<std::string> PendingRenames();

enum class Placement {
  kInPlace,        // the host's copy holds the bytes checked
  kPendingRestart, // a pending rename puts the bytes checked in its place
  kDiffers,        // neither: the check fails
};
const char *PlacementWords(Placement placement); // "in place", "pending restart", "differs"

struct PlacementFacts {
  std::string hostCopy;
  std::optional<std::string> checkedSha256; // none: the file checked could not be hashed
  std::optional<std::string> hostSha256;
  std::optional<std::string> hostUnread; // why the host's copy could not be read
  std::optional<std::string> staged;     // what a pending rename puts in its place
  std::optional<std::string> stagedSha256;
  // File versions, where read: Windows Installer leaves a held file of the
  // package's version as it is, with no replacement pending.
  std::optional<std::string> hostVersion;
  std::optional<std::string> checkedVersion;
  // The check at install (the package's digests named), not one by hand:
  // only there may Windows Installer have left the host's copy as it was.
  bool atInstall = false;
};
struct PlacementDecision {
  Placement placement;
  std::string why; // for kDiffers: one line naming the files
};
// A pending rename puts another file in the host's copy's place at the
// next restart: it is no copy "in place" then, whatever it holds now.
PlacementDecision DecidePlacement(const PlacementFacts &facts);

// A file of the package's own folder that the check at install rests on
// (the library it checks, the tool itself), against the package's bytes as
// its custom action names them. A process that holds one makes Windows
// Installer stage the package's file for the next restart and leave the
// old one in place meanwhile: the library is then checked as staged (the
// folder is the package's, which only administrators change), while the
// tool running is the old one, which the check cannot rest on.
enum class PackageFile { kLibrary, kTool };
struct PackageFileFacts {
  PackageFile kind;
  std::string path;
  std::string packageSha256;
  std::optional<std::string> sha256;       // none: it could not be hashed
  std::optional<std::string> staged;       // what a pending rename puts in its place
  std::optional<std::string> stagedSha256; // none: nothing staged, or unreadable
};
struct PackageFileDecision {
  std::string checked; // the file that holds the package's bytes: path, or the staged file
  bool replacedAtRestart = false; // checked is the staged file
  std::string problem;            // why the check cannot rest on it, one line naming it
};
PackageFileDecision DecidePackageFile(const PackageFileFacts &facts);

} // namespace torvane::install

#endif
