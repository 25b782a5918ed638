// The check at install's comparison of the host's copy with the file
// checked: the pending renames and digests in, the placement and its words
// out.
#include <gtest/gtest.h>

#include "tools/install/placement.h"

namespace torvane::install {
namespace {

const std::string kHost = "D:\\Host\\Filters\\Torvane.dll";
// Lies in the same folder as kHost. Where a replacement is found, this form without the prefix is
// the answer expected.
const std::string kStaged = "D:\\Host\\Filters\\~4a21.tmp";

// The operations are replayed in order, and the last one that touches the path decides. A rename
// onto it sets the staged file; a deletion of it, or a rename away from it, clears that again.
TEST(StagedReplacement, FindsTheLastRenameToThePathAsWindowsNamesIt) {
  struct Case {
    const char *what;
    // A flat list of pairs, source then destination, so four strings are two operations. An empty
    // destination is a deletion, and a leading "!" lets the rename replace an existing file. A
    // source left without its destination counts for nothing.
    std::vector<std::string> operations;
    // The source of the rename that will fill the path at the restart, or nullopt where none is
    // left pending.
    std::optional<std::string> staged;
  };
  // Order is what separates the rows: {kHost, ""} and then kStaged onto kHost gives kStaged, while
  // the same two operations the other way round give nullopt. The ".bak" row keeps the match to
  // the whole path, not to its beginning.
  const Case cases[] = {
      {"none", {}, std::nullopt},
      {"a rename over it", {"\\??\\" + kStaged, "!\\??\\" + kHost}, kStaged},
      {"another case, forward slashes",
       {"\\??\\" + kStaged, "!\\??\\d:/host/FILTERS/torvane.DLL"},
       kStaged},
      {"the old one deleted, the new one renamed in",
       {"\\??\\" + kHost, "", "\\??\\" + kStaged, "!\\??\\" + kHost},
       kStaged},
      {"renamed in, then deleted",
       {"\\??\\" + kStaged, "\\??\\" + kHost, "\\??\\" + kHost, ""},
       std::nullopt},
      {"the later of two",
       {"\\??\\C:\\a.tmp", "\\??\\" + kHost, "\\??\\" + kStaged, "\\??\\" + kHost},
       kStaged},
      {"another file's",
       {"\\??\\" + kStaged, "!\\??\\D:\\Host\\Filters\\Torvane.dll.bak"},
       std::nullopt},
      {"renamed in, then renamed away",
       {"\\??\\" + kStaged, "!\\??\\" + kHost, "\\??\\" + kHost, "!\\??\\D:\\Old\\Torvane.dll"},
       std::nullopt},
      {"a file's deletion", {"\\??\\" + kHost, ""}, std::nullopt},
      {"a destination cut off", {"\\??\\" + kStaged}, std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(StagedReplacement(c.operations, kHost), c.staged) << c.what;
}

// What is staged outweighs what is there now, since it is what the host will load after the
// restart. The same bytes with other bytes staged therefore differ, and other bytes with the
// checked ones staged are only pending.
TEST(DecidePlacement, InPlacePendingRestartOrFailing) {
  // Stand for two SHA-256 digests in hex, 64 digits each. The facts are handed over ready made, so
  // none of the files named has to exist.
  const std::string checked(64, 'a'), other(64, 'b');
  struct Case {
    const char *what;
    // By position: the host's path, the digest of the file checked, the digest of the host's copy,
    // the error from reading that copy, the staged path and its digest, the file versions of the
    // host's copy and of the file checked, and last whether this runs at install.
    PlacementFacts facts;
    Placement placement;
    // The complete wording, compared exactly; empty for any placement but kDiffers.
    std::string why;
  };
  const Case cases[] = {
      {"the same bytes", {kHost, checked, checked, {}, {}, {}, {}, {}}, Placement::kInPlace, ""},
      {"held, the package's bytes staged",
       {kHost, checked, other, {}, kStaged, checked, {}, {}},
       Placement::kPendingRestart,
       ""},
      {"other bytes, nothing pending",
       {kHost, checked, other, {}, {}, {}, {}, {}},
       Placement::kDiffers,
       kHost + " holds other bytes (SHA-256 " + other + ") than the file checked (SHA-256 " +
           checked + "), and no replacement of it is pending"},
      {"at install, other bytes of the same version, nothing pending",
       {kHost, checked, other, {}, {}, {}, std::string("1.0.0.0"), std::string("1.0.0.0"), true},
       Placement::kDiffers,
       kHost + " holds other bytes (SHA-256 " + other +
           ", file version 1.0.0.0) than the file checked (SHA-256 " + checked +
           ", file version 1.0.0.0), and no replacement of it is pending; the installed file is "
           "of the same version, which Windows Installer does not replace while it is held: close "
           "the host and install again"},
      {"by hand, a copy of other bytes of the same version",
       {kHost, checked, other, {}, {}, {}, std::string("1.0.0.0"), std::string("1.0.0.0")},
       Placement::kDiffers,
       kHost + " holds other bytes (SHA-256 " + other +
           ", file version 1.0.0.0) than the file checked (SHA-256 " + checked +
           ", file version 1.0.0.0), and no replacement of it is pending"},
      {"at install, other bytes of another version, nothing pending",
       {kHost, checked, other, {}, {}, {}, std::string("0.9.0.0"), std::string("1.0.0.0"), true},
       Placement::kDiffers,
       kHost + " holds other bytes (SHA-256 " + other +
           ", file version 0.9.0.0) than the file checked (SHA-256 " + checked +
           ", file version 1.0.0.0), and no replacement of it is pending"},
      {"other bytes, other bytes staged",
       {kHost, checked, other, {}, kStaged, other, {}, {}},
       Placement::kDiffers,
       kHost + " holds other bytes (SHA-256 " + other + ") than the file checked (SHA-256 " +
           checked + "), and the replacement pending for it, " + kStaged +
           ", holds other bytes too (SHA-256 " + other + ")"},
      {"staged, unreadable",
       {kHost, checked, other, {}, kStaged, {}, {}, {}},
       Placement::kDiffers,
       kHost + " holds other bytes (SHA-256 " + other + ") than the file checked (SHA-256 " +
           checked + "), and the replacement pending for it, " + kStaged + ", cannot be read"},
      {"no host's copy",
       {kHost,
        checked,
        {},
        std::string("The system cannot find the file specified."),
        {},
        {},
        {},
        {}},
       Placement::kDiffers,
       kHost + " cannot be read: The system cannot find the file specified., and no replacement "
               "of it is pending"},
      {"missing, staged",
       {kHost, checked, {}, std::string("gone"), kStaged, checked, {}, {}},
       Placement::kPendingRestart,
       ""},
      {"the same bytes, the package's bytes staged",
       {kHost, checked, checked, {}, kStaged, checked, {}, {}},
       Placement::kPendingRestart,
       ""},
      {"the same bytes, other bytes staged",
       {kHost, checked, checked, {}, kStaged, other, {}, {}},
       Placement::kDiffers,
       kHost + " holds the bytes checked, but the replacement pending for it, " + kStaged +
           ", holds other bytes (SHA-256 " + other + ")"},
      {"the same bytes, the staged file unreadable",
       {kHost, checked, checked, {}, kStaged, {}, {}, {}},
       Placement::kDiffers,
       kHost + " holds the bytes checked, but the replacement pending for it, " + kStaged +
           ", cannot be read"},
      {"the file checked unhashed",
       {kHost, {}, {}, {}, {}, {}, {}, {}},
       Placement::kDiffers,
       "the file checked could not be hashed"},
  };
  for (const Case &c : cases) {
    const PlacementDecision decision = DecidePlacement(c.facts);
    EXPECT_EQ(decision.placement, c.placement) << c.what;
    EXPECT_EQ(decision.why, c.why) << c.what;
  }
  // EXPECT_STREQ compares the characters; EXPECT_EQ on C strings would compare their addresses.
  EXPECT_STREQ(PlacementWords(Placement::kInPlace), "in place");
  EXPECT_STREQ(PlacementWords(Placement::kPendingRestart), "pending restart");
  EXPECT_STREQ(PlacementWords(Placement::kDiffers), "differs");
}

// A staged file can take the place of the held library as the one to check, but not that of the
// tool, because the tool running is still the one installed before.
TEST(DecidePackageFile, ThePackagesBytesNowOrStagedForTheLibraryAlone) {
  const std::string ours(64, 'a'), old(64, 'b');
  const std::string reference = "C:\\Program Files\\Torvane\\Torvane.dll";
  const std::string tool = "C:\\Program Files\\Torvane\\torvane-host.exe";
  const std::string staged = "C:\\Program Files\\Torvane\\msi3f2a.tmp";
  // Shared by the library's rows that end in a held file. The tool's row has its own wording, as
  // there a process runs the file rather than holds it.
  const std::string held = ": a replacement of it is pending for the next restart (" + staged +
                           "), as a process holds it, so that it is not yet the package's file; "
                           "close what holds it and install again";
  constexpr PackageFile kLibrary = PackageFile::kLibrary, kTool = PackageFile::kTool;
  struct Case {
    const char *what;
    // By position: which file it is, its installed path, the package's digest, the digest of the
    // file at that path, then the staged path and its digest. An absent digest is a file that
    // could not be hashed.
    PackageFileFacts facts;
    // The path to go on with: the staged file when it is accepted, otherwise the installed path,
    // even where a problem is reported.
    std::string checked;
    // True exactly where the staged path is the one chosen.
    bool replacedAtRestart;
    std::string why;
  };
  // The digests (ours, old, staged ours) give the library its staged path and no problem, but give
  // the tool a problem. A pending replacement is a problem even over a library that already holds
  // the package's bytes, and an unreadable staged file is reported in the same words as one of
  // other bytes.
  const Case cases[] = {
      {"the package's bytes", {kLibrary, reference, ours, ours, {}, {}}, reference, false, ""},
      {"an older file left in place",
       {kLibrary, reference, ours, old, {}, {}},
       reference,
       false,
       reference + " holds other bytes (SHA-256 " + old + ") than the package's (" + ours + ")"},
      {"held: the package's bytes staged",
       {kLibrary, reference, ours, old, staged, ours},
       staged,
       true,
       ""},
      {"held: other bytes staged",
       {kLibrary, reference, ours, old, staged, old},
       reference,
       false,
       reference + held},
      {"held: the staged file unreadable",
       {kLibrary, reference, ours, old, staged, {}},
       reference,
       false,
       reference + held},
      {"unreadable, the package's bytes staged",
       {kLibrary, reference, ours, {}, staged, ours},
       staged,
       true,
       ""},
      {"held, though of the package's bytes",
       {kLibrary, reference, ours, ours, staged, ours},
       reference,
       false,
       reference + held},
      {"unreadable",
       {kLibrary, reference, ours, {}, {}, {}},
       reference,
       false,
       reference + " cannot be hashed"},
      {"the tool of the package's bytes", {kTool, tool, ours, ours, {}, {}}, tool, false, ""},
      {"the tool running, the package's staged",
       {kTool, tool, ours, old, staged, ours},
       tool,
       false,
       tool + ": a replacement of it is pending for the next restart (" + staged +
           "), as a process runs it, so that the tool running is the one installed before; close "
           "what runs torvane-host.exe and install again"},
      {"another tool",
       {kTool, tool, ours, old, {}, {}},
       tool,
       false,
       tool + " holds other bytes (SHA-256 " + old + ") than the package's (" + ours + ")"},
  };
  for (const Case &c : cases) {
    const PackageFileDecision decision = DecidePackageFile(c.facts);
    EXPECT_EQ(decision.checked, c.checked) << c.what;
    EXPECT_EQ(decision.replacedAtRestart, c.replacedAtRestart) << c.what;
    // An empty problem means that the file is accepted, now or from the restart on.
    EXPECT_EQ(decision.problem, c.why) << c.what;
  }
}

} // namespace
} // namespace torvane::install
