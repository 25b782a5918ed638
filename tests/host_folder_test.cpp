// The host's folder against the other architecture's package's: real
// folders, spelled otherwise and reached through a link, in; the line
// naming both packages, or none, out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "tools/install/host_folder.h"

namespace torvane::install {
namespace {

namespace fs = std::filesystem;

TEST(HostFolderTaken, TheSameFolderHoweverSpelledNamesBothPackages) {
  const fs::path root = fs::temp_directory_path() / "torvane host folder test";
  fs::remove_all(root);
  fs::create_directories(root / "Host Linie 3" / "Filter");
  fs::create_directories(root / "Elsewhere");
  // MinGW's std::filesystem makes no links; the MSI test reaches the
  // folder through one under Wine.
  std::error_code noLink;
  fs::create_directory_symlink(root / "Host Linie 3", root / "Host link", noLink);
#if !defined(_WIN32)
  ASSERT_FALSE(noLink) << noLink.message();
#endif
  const std::string other = (root / "Host Linie 3" / "Filter").string() + "/";
  struct Case {
    const char *what;
    fs::path host;
    bool taken;
  };
  const Case cases[] = {
      {"the same spelling", root / "Host Linie 3" / "Filter", true},
      {"with \".\"", root / "Host Linie 3" / "." / "Filter", true},
      {"with \"..\"", root / "Elsewhere" / ".." / "Host Linie 3" / "Filter", true},
      {"through a link", root / "Host link" / "Filter", true},
      {"another folder", root / "Elsewhere", false},
  };
  for (const Case &c : cases) {
    if (noLink && c.host.parent_path() == root / "Host link")
      continue;
    HostFolderFacts facts{c.host.string(),
                          other,
                          "Torvane 1.0.0 (64-bit)",
                          "Torvane 1.0.0 (32-bit)",
                          IdentifyFolder(c.host.string()),
                          IdentifyFolder(other)};
    EXPECT_EQ(HostFolderTaken(facts),
              c.taken ? "Torvane 1.0.0 (32-bit) is installed in " + other +
                            ", the same folder as " + c.host.string() +
                            ", which this package, Torvane 1.0.0 (64-bit), would take over; give "
                            "INSTALLDIR another folder, or uninstall Torvane 1.0.0 (32-bit) first"
                      : std::string())
        << c.what;
  }
  // A folder missing, the other package's or the host's not yet made: no
  // folder of it to take over.
  const std::string gone = (root / "Gone").string();
  EXPECT_EQ(HostFolderTaken({(root / "Elsewhere").string(), gone, "this", "the other",
                             IdentifyFolder((root / "Elsewhere").string()), IdentifyFolder(gone)}),
            "");
  EXPECT_EQ(
      HostFolderTaken({(root / "Gone" / "Filter").string(), other, "this", "the other",
                       IdentifyFolder((root / "Gone" / "Filter").string()), IdentifyFolder(other)}),
      "");
  fs::remove_all(root);
}

// Only a folder that does not exist counts as gone: a folder denied, in
// use or on a share out of reach may be the other package's, and fails
// the check in one line naming it and why.
TEST(HostFolderTaken, AFolderUnreadOtherwiseThanMissingFails) {
  const FolderIdentity read{1, 7, "", false};
  const FolderIdentity elsewhere{1, 8, "", false};
  const FolderIdentity missing{std::nullopt, std::nullopt,
                               "The system cannot find the path specified.", true};
  const FolderIdentity denied{std::nullopt, std::nullopt, "Access is denied.", false};
  const FolderIdentity shared{std::nullopt, std::nullopt,
                              "The process cannot access the file because it is being used by "
                              "another process.",
                              false};
  const FolderIdentity unreachable{std::nullopt, std::nullopt, "The network path was not found.",
                                   false};
  const std::string cannot = "the host's folder D:\\Host cannot be told from the folder of "
                             "Torvane 1.0.0 (32-bit), D:\\Other: ";
  const struct {
    const char *what;
    FolderIdentity host, other;
    std::string line;
  } cases[] = {
      {"the other's missing", read, missing, ""},
      {"the host's missing", missing, read, ""},
      {"another folder", read, elsewhere, ""},
      {"the same folder", read, read,
       "Torvane 1.0.0 (32-bit) is installed in D:\\Other, the same folder as D:\\Host, which "
       "this package, Torvane 1.0.0 (64-bit), would take over; give INSTALLDIR another folder, or "
       "uninstall Torvane 1.0.0 (32-bit) first"},
      {"the other's denied", read, denied, cannot + "D:\\Other cannot be read: Access is denied."},
      {"the other's in use", read, shared, cannot + "D:\\Other cannot be read: " + shared.unread},
      {"the other's out of reach", read, unreachable,
       cannot + "D:\\Other cannot be read: The network path was not found."},
      {"the host's denied", denied, read, cannot + "D:\\Host cannot be read: Access is denied."},
  };
  for (const auto &c : cases)
    EXPECT_EQ(HostFolderTaken({"D:\\Host", "D:\\Other", "Torvane 1.0.0 (64-bit)",
                               "Torvane 1.0.0 (32-bit)", c.host, c.other}),
              c.line)
        << c.what;
}

} // namespace
} // namespace torvane::install
