// The record folder of the elevated tool: the facts of each folder on its
// path in, the folders to make or the refusal and its words out.
#include <gtest/gtest.h>

#include "tools/install/record_folder.h"

namespace torvane::install {
namespace {

const Account kSystem{"S-1-5-18", "NT AUTHORITY\\SYSTEM"};
const Account kAdministrators{"S-1-5-32-544", "BUILTIN\\Administrators"};
const Account kUser{"S-1-5-21-1-2-3-1001", "PLANT\\operator"};
const std::string kRunning = "S-1-5-21-1-2-3-500";

FolderFacts Folder(const char *path, const Account &owner) {
  FolderFacts facts;
  facts.path = path;
  facts.exists = facts.isFolder = true;
  facts.owner = owner;
  return facts;
}

FolderFacts Missing(const char *path) {
  FolderFacts facts;
  facts.path = path;
  return facts;
}

TEST(DecideRecordFolder, MakesWhatIsMissingAndRefusesWhatAUserCouldTurn) {
  FolderFacts file = Folder("C:\\ProgramData\\Torvane", kSystem);
  file.isFolder = false;
  FolderFacts link = Folder("C:\\ProgramData\\Torvane\\records", kSystem);
  link.link = true;
  FolderFacts unread = Folder("C:\\ProgramData\\Torvane", kSystem);
  unread.ownerUnread = "Access is denied.";
  struct Case {
    const char *what;
    std::vector<FolderFacts> path;
    bool refused;
    std::size_t firstMissing;
    std::string why;
  };
  const Case cases[] = {
      {"a first install",
       {Folder("C:\\ProgramData", kSystem), Missing("C:\\ProgramData\\Torvane"),
        Missing("C:\\ProgramData\\Torvane\\records")},
       false,
       1,
       ""},
      {"all there, the administrators' and the tool's own",
       {Folder("C:\\ProgramData", kSystem), Folder("C:\\ProgramData\\Torvane", kAdministrators),
        Folder("C:\\ProgramData\\Torvane\\records", Account{kRunning, ""})},
       false,
       3,
       ""},
      {"a file where a folder goes",
       {Folder("C:\\ProgramData", kSystem), file},
       true,
       0,
       "C:\\ProgramData\\Torvane: a file stands where the record folder's path needs a folder"},
      {"a folder a user made first",
       {Folder("C:\\ProgramData", kSystem), Folder("C:\\ProgramData\\Torvane", kUser),
        Missing("C:\\ProgramData\\Torvane\\records")},
       true,
       0,
       "C:\\ProgramData\\Torvane: owned by PLANT\\operator (S-1-5-21-1-2-3-1001), not by SYSTEM, "
       "Administrators or TrustedInstaller, who could change it or put a link in it; refused "
       "(remove it, or give it to Administrators)"},
      {"a link in the records' place",
       {Folder("C:\\ProgramData", kSystem), Folder("C:\\ProgramData\\Torvane", kSystem), link},
       true,
       0,
       "C:\\ProgramData\\Torvane\\records: a link (a junction or a symbolic link) stands on the "
       "record folder's path, which could send the records elsewhere; refused"},
      {"an owner that cannot be read",
       {Folder("C:\\ProgramData", kSystem), unread},
       true,
       0,
       "C:\\ProgramData\\Torvane: its owner cannot be read: Access is denied."},
  };
  for (const Case &c : cases) {
    const FolderDecision decision = DecideRecordFolder(c.path, kRunning);
    EXPECT_EQ(decision.refused, c.refused) << c.what;
    EXPECT_EQ(decision.why, c.why) << c.what;
    if (!c.refused) {
      EXPECT_EQ(decision.firstMissing, c.firstMissing) << c.what;
    }
  }
}

} // namespace
} // namespace torvane::install
