/*
 * Decides from hashes and pending renames whether a file holds the bytes expected, now or after
 * the next restart. StagedReplacement finds what a list of renames leaves at a path; the two
 * Decide functions take such a result as a fact, with the hashes already read, and touch no file
 * themselves. In both, a pending replacement weighs more than what the file holds today.
 */
#include "tools/install/placement.h"

#include <algorithm>
#include <cctype>

namespace torvane::install {

namespace {

// A path as PendingFileRenameOperations writes it, as a plain one: without
// "!", "\??\" or "\\?\", its separators backslashes.
std::string Plain(std::string path) {
  if (!path.empty() && path[0] == '!')
    path.erase(0, 1);
  for (const char *prefix : {"\\??\\", "\\\\?\\"})
    if (path.compare(0, 4, prefix) == 0)
      path.erase(0, 4);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

bool SamePath(const std::string &a, const std::string &b) {
  const std::string x = Plain(a), y = Plain(b);
  // The sizes must agree first, since std::equal reads as many characters of y as x has. The casts
  // keep bytes above 127 from reaching tolower as negative values.
  return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char p, char q) {
           return std::tolower(static_cast<unsigned char>(p)) ==
                  std::tolower(static_cast<unsigned char>(q));
         });
}

// "SHA-256 HEX, file version 1.0.0.0", the version where the file has one.
std::string Described(const std::optional<std::string> &sha256,
                      const std::optional<std::string> &version) {
  return "SHA-256 " + sha256.value_or("none") + (version ? ", file version " + *version : "");
}

} // namespace

// Replays the pairs in order, so that a later one overrides an earlier: (a, path), (b, path) gives
// b, and a further (path, "") gives none.
std::optional<std::string> StagedReplacement(const std::vector<std::string> &operations,
                                             const std::string &path) {
  std::optional<std::string> staged;
  // A last entry without a partner is passed over.
  for (std::size_t i = 0; i + 1 < operations.size(); i += 2) {
    const std::string &from = operations[i], &to = operations[i + 1];
    if (!to.empty() && SamePath(to, path))
      staged = Plain(from);
    // Deleted, or renamed away: nothing is left there.
    else if (SamePath(from, path))
      staged.reset();
  }
  return staged;
}

const char *PlacementWords(Placement placement) {
  switch (placement) {
  case Placement::kInPlace:
    return "in place";
  case Placement::kPendingRestart:
    return "pending restart";
  case Placement::kDiffers:
    break;
  }
  return "differs";
}

PlacementDecision DecidePlacement(const PlacementFacts &facts) {
  if (!facts.checkedSha256)
    return {Placement::kDiffers, "the file checked could not be hashed"};
  // An unreadable staged file has no hash and cannot match here, as the checked hash is known to
  // be set.
  if (facts.staged && facts.stagedSha256 == facts.checkedSha256)
    return {Placement::kPendingRestart, {}};
  const bool same = facts.hostSha256 == facts.checkedSha256;
  if (same && !facts.staged)
    return {Placement::kInPlace, {}};
  // The unread case comes first, as its hash says nothing about the bytes.
  std::string why =
      facts.hostCopy +
      (facts.hostUnread ? " cannot be read: " + *facts.hostUnread
       : same           ? " holds the bytes checked"
                        : " holds other bytes (" + Described(facts.hostSha256, facts.hostVersion) +
                    ") than the file checked (" +
                    Described(facts.checkedSha256, facts.checkedVersion) + ")");
  // Requiring hostVersion keeps two absent versions from counting as equal and giving the advice
  // wrongly.
  if (!facts.staged)
    return {Placement::kDiffers,
            why + ", and no replacement of it is pending" +
                (facts.atInstall && !same && !facts.hostUnread && facts.hostVersion &&
                         facts.hostVersion == facts.checkedVersion
                     ? "; the installed file is of the same version, which Windows Installer "
                       "does not replace while it is held: close the host and install again"
                     : "")};
  return {Placement::kDiffers,
          why + (same ? ", but" : ", and") + " the replacement pending for it, " + *facts.staged +
              (facts.stagedSha256 ? ", holds other bytes" + std::string(same ? "" : " too") +
                                        " (SHA-256 " + *facts.stagedSha256 + ")"
                                  : ", cannot be read")};
}

// Only a library may be checked as its staged file; a tool with anything pending is refused,
// whatever the staged file holds.
PackageFileDecision DecidePackageFile(const PackageFileFacts &facts) {
  const bool ours = facts.sha256 == facts.packageSha256;
  if (facts.kind == PackageFile::kLibrary && !ours && facts.staged &&
      facts.stagedSha256 == facts.packageSha256)
    return {*facts.staged, true, {}};
  if (facts.staged && facts.kind == PackageFile::kTool)
    return {facts.path, false,
            facts.path + ": a replacement of it is pending for the next restart (" + *facts.staged +
                "), as a process runs it, so that the tool running is the one installed before; "
                "close what runs torvane-host.exe and install again"};
  if (facts.staged)
    return {facts.path, false,
            facts.path + ": a replacement of it is pending for the next restart (" + *facts.staged +
                "), as a process holds it, so that it is not yet the package's file; close what "
                "holds it and install again"};
  // Nothing is pending from here on. A missing hash must be caught before the next test, whose
  // message reads it.
  if (!facts.sha256)
    return {facts.path, false, facts.path + " cannot be hashed"};
  if (!ours)
    return {facts.path, false,
            facts.path + " holds other bytes (SHA-256 " + *facts.sha256 + ") than the package's (" +
                facts.packageSha256 + ")"};
  return {facts.path, false, {}};
}

} // namespace torvane::install
