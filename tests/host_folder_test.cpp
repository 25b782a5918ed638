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
  // The other package's folder gone: nothing of it to take over.
  const std::string gone = (root / "Gone").string();
  EXPECT_EQ(HostFolderTaken({(root / "Elsewhere").string(), gone, "this", "the other",
                             IdentifyFolder((root / "Elsewhere").string()), IdentifyFolder(gone)}),
            "");
  fs::remove_all(root);
}

} // namespace
} // namespace torvane::install
