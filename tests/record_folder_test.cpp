// The record folder of the elevated tool: the facts of each folder on its
// path in, the folders to make or the refusal and its words out.
#include <gtest/gtest.h>

#include <algorithm>

#include "tools/install/record_folder.h"

namespace torvane::install {
namespace {

// Drives DecideRecordFolder with made-up facts of each folder on a path, and MakeRecordFolder with
// scripted answers in place of the file system. Folder, Records and Missing build those facts, and
// a path lists them from the outermost folder down to the record folder. The first test checks one
// judgement: refused with its exact words, or accepted with the index of the first folder to make.
// The second checks the rounds around that judgement, where a folder just made must be looked at
// again before it is accepted.
const Account kSystem{"S-1-5-18", "NT AUTHORITY\\SYSTEM"};
const Account kAdministrators{"S-1-5-32-544", "BUILTIN\\Administrators"};
const Account kUser{"S-1-5-21-1-2-3-1001", "PLANT\\operator"};
const Account kUsers{"S-1-5-32-545", "BUILTIN\\Users"};
const Account kAuthenticated{"S-1-5-11", "NT AUTHORITY\\Authenticated Users"};
// Only the SID is passed as the running account; a record folder it owns is accepted, while one
// owned by kUser, another ordinary account, is refused.
const std::string kRunning = "S-1-5-21-1-2-3-500";

// Access rights as Windows numbers them.
constexpr std::uint32_t kFull = 0x1f01ff;
constexpr std::uint32_t kReadExecute = 0x1200a9;
// Includes the right to delete the folder itself, which kAddFileAndFolder lacks; that is why
// Modify is refused on a folder above where adding is let through.
constexpr std::uint32_t kModify = 0x1301bf;
// The two bits are adding a file (0x2) and adding a subfolder (0x4); the rows accept them on a
// folder above, but not on the record folder itself.
constexpr std::uint32_t kAddFileAndFolder = 0x000006; // what Users have on C:\ProgramData

// A folder of SYSTEM's and Administrators', Users reading, as the tool makes
// one; grants, where given, in place of Users' reading.
FolderFacts Folder(const char *path, const Account &owner,
                   std::vector<Protection::Grant> others = {{kUsers, kReadExecute, false}},
                   Protection::Role role = Protection::Role::kAbove) {
  FolderFacts facts;
  facts.path = path;
  // Sets both flags, so a test can clear isFolder alone and get a file that exists.
  facts.exists = facts.isFolder = true;
  facts.access.path = path;
  facts.access.role = role;
  facts.access.owner = owner;
  // These two always come first, so the others a row gives cannot take full control from the
  // trusted accounts; an empty list leaves just them.
  facts.access.allowed = {{kSystem, kFull, false}, {kAdministrators, kFull, false}};
  facts.access.allowed.insert(facts.access.allowed.end(), others.begin(), others.end());
  return facts;
}
// The same facts with the role of the record folder itself, which is judged more strictly than the
// folders above it.
FolderFacts Records(const char *path, const Account &owner,
                    std::vector<Protection::Grant> others = {{kUsers, kReadExecute, false}}) {
  return Folder(path, owner, std::move(others), Protection::Role::kFolder);
}

// Only the path is set: a folder that is not there has no owner or permissions to judge, and the
// path is what the words of a failed making name.
FolderFacts Missing(const char *path) {
  FolderFacts facts;
  facts.path = path;
  return facts;
}

// Each spoiled folder below starts from a sound one and changes a single fact, so the refusal can
// come from that fact alone.
TEST(DecideRecordFolder, MakesWhatIsMissingAndRefusesWhatAUserCouldTurn) {
  FolderFacts file = Folder("C:\\ProgramData\\Torvane", kSystem);
  file.isFolder = false;
  FolderFacts link = Folder("C:\\ProgramData\\Torvane\\records", kSystem);
  // The link still counts as an existing folder with a sound owner and grants, so it must be
  // refused for being a link.
  link.link = true;
  FolderFacts unread = Folder("C:\\ProgramData\\Torvane", kSystem);
  // The owner is still SYSTEM in these facts, but an access that could not be read must not be
  // judged by them.
  unread.access.unread = "Access is denied.";
  FolderFacts open = Records("C:\\ProgramData\\Torvane\\records", kAdministrators);
  // The sound grants stay in the list; the missing access list must outweigh them.
  open.access.noDacl = true;
  // The advice is cut in two because the folder's path goes between the quotes: reset, then the
  // path, then grants. Refusals over an owner, a link, a file or a failed read have other words
  // and do not use it.
  const std::string reset =
      "; refused (remove it, or let only SYSTEM and Administrators change it: icacls \"";
  // /inheritance:r drops the inherited entries instead of copying them, so the command itself has
  // to give SYSTEM and Administrators full control again; Users are left with reading. (OI)(CI)
  // passes the entries on to the files and folders inside.
  const std::string grants =
      "\" /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F "
      "*S-1-5-32-545:(OI)(CI)RX)";
  struct Case {
    const char *what;
    std::vector<FolderFacts> path;
    bool refused;
    // An index into the path, equal to its length when nothing is missing; in a refused row it is
    // a mere filler that is not compared.
    std::size_t firstMissing;
    std::string why;
  };
  // In the first row ProgramData exists at index 0 and the next folder does not, so making starts
  // at 1; with all three there, the index is 3. A user's folder is refused although the one below
  // it is still missing, so nothing gets made inside it. An inherit-only grant is passed over:
  // kModify on D:\Plant refuses the path when it applies to the folder, and leaves it accepted
  // with index 1 when it applies only to what is made inside.
  const Case cases[] = {
      {"a first install",
       {Folder("C:\\ProgramData", kSystem), Missing("C:\\ProgramData\\Torvane"),
        Missing("C:\\ProgramData\\Torvane\\records")},
       false,
       1,
       ""},
      {"all there, the administrators' and the tool's own",
       {Folder("C:\\ProgramData", kSystem), Folder("C:\\ProgramData\\Torvane", kAdministrators),
        Records("C:\\ProgramData\\Torvane\\records", Account{kRunning, ""})},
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
       "C:\\ProgramData\\Torvane: its owner and permissions cannot be read: Access is denied."},
      {"users may add to a folder above, as to C:\\ProgramData, and read the records",
       {Folder("C:\\ProgramData", kSystem,
               {{kUsers, kAddFileAndFolder, false}, {Account{"S-1-3-0", ""}, kFull, true}}),
        Folder("C:\\ProgramData\\Torvane", kAdministrators),
        Records("C:\\ProgramData\\Torvane\\records", kAdministrators)},
       false,
       3,
       ""},
      {"the administrators' record folder, which users may write into",
       {Folder("C:\\ProgramData", kSystem), Folder("C:\\ProgramData\\Torvane", kAdministrators),
        Records("C:\\ProgramData\\Torvane\\records", kAdministrators,
                {{kUsers, kAddFileAndFolder, false}})},
       true,
       0,
       "C:\\ProgramData\\Torvane\\records: its permissions let BUILTIN\\Users (S-1-5-32-545) "
       "change it, who could put a link in it or put another folder in its place" +
           reset + "C:\\ProgramData\\Torvane\\records" + grants},
      {"a folder above that authenticated users may modify, as under a drive's root",
       {Folder("D:\\Plant", kAdministrators, {{kAuthenticated, kModify, false}}),
        Missing("D:\\Plant\\records")},
       true,
       0,
       "D:\\Plant: its permissions let NT AUTHORITY\\Authenticated Users (S-1-5-11) change it, "
       "who could put a link in it or put another folder in its place" +
           reset + "D:\\Plant" + grants},
      {"what users may do only to what is made inside",
       {Folder("D:\\Plant", kAdministrators, {{kAuthenticated, kModify, true}}),
        Missing("D:\\Plant\\records")},
       false,
       1,
       ""},
      {"no access list",
       {Folder("C:\\ProgramData", kSystem), Folder("C:\\ProgramData\\Torvane", kAdministrators),
        open},
       true,
       0,
       "C:\\ProgramData\\Torvane\\records: it has no access list, so that everyone may change it "
       "or put a link in it" +
           reset + "C:\\ProgramData\\Torvane\\records" + grants},
  };
  for (const Case &c : cases) {
    const FolderDecision decision = DecideRecordFolder(c.path, kRunning);
    EXPECT_EQ(decision.refused, c.refused) << c.what;
    EXPECT_EQ(decision.why, c.why) << c.what;
    // A refused path gives no folder to start making from, so the index is checked for accepted
    // paths only.
    if (!c.refused) {
      EXPECT_EQ(decision.firstMissing, c.firstMissing) << c.what;
    }
  }
}

// The rounds of looking and making, through the two seams: each round's
// look at the path scripted, each making answering as scripted, the last
// answer repeated.
TEST(MakeRecordFolder, JudgesThePathAgainAfterEveryMaking) {
  const FolderFacts programData = Folder("C:\\ProgramData", kSystem);
  const std::vector<FolderFacts> missing = {programData, Missing("C:\\ProgramData\\Torvane")};
  const std::vector<FolderFacts> sound = {programData,
                                          Records("C:\\ProgramData\\Torvane", kAdministrators)};
  // Stands for a user who made the folder first, between the tool's look and its making: the path
  // is complete, but the owner is wrong.
  const std::vector<FolderFacts> squatted = {programData,
                                             Records("C:\\ProgramData\\Torvane", kUser)};
  using Outcome = MadeFolder::Outcome;
  struct Case {
    const char *what;
    // One whole path for each look, in order. The list must not be empty, as the last entry is
    // repeated once the looks run out; the same holds for makings.
    std::vector<std::vector<FolderFacts>> looks;
    std::vector<Outcome> makings;
    bool sound;
    std::string why;
  };
  // The first row looks, finds index 1 missing, makes it, and accepts only after the second look.
  // In the third, kThere sends the tool back to look each time, and the user's folder shows up at
  // the fourth look; giving up before a third making would report "still missing" instead. The
  // fourth row never changes, so it ends only if the rounds are limited. A failed making ends in
  // refusal with the folder's path before the system's words.
  const Case cases[] = {
      {"made, then judged", {missing, sound}, {Outcome::kMade}, true, ""},
      {"made by the tool, but a user's when looked at again",
       {missing, squatted},
       {Outcome::kMade},
       false,
       "C:\\ProgramData\\Torvane: owned by PLANT\\operator (S-1-5-21-1-2-3-1001), not by SYSTEM, "
       "Administrators or TrustedInstaller, who could change it or put a link in it; refused "
       "(remove it, or give it to Administrators)"},
      {"there already at every making, and a user's after the last",
       {missing, missing, missing, squatted},
       {Outcome::kThere},
       false,
       "C:\\ProgramData\\Torvane: owned by PLANT\\operator (S-1-5-21-1-2-3-1001), not by SYSTEM, "
       "Administrators or TrustedInstaller, who could change it or put a link in it; refused "
       "(remove it, or give it to Administrators)"},
      {"there at every making and gone at every look",
       {missing},
       {Outcome::kThere},
       false,
       "C:\\ProgramData\\Torvane: still missing after it was made, as something else makes and "
       "removes folders on the record folder's path; refused"},
      {"a making that fails",
       {missing},
       {Outcome::kFailed},
       false,
       "C:\\ProgramData\\Torvane: Access is denied."},
  };
  for (const Case &c : cases) {
    // Both counters start afresh for each row, and are std::size_t because std::min needs its two
    // arguments to be of one type.
    std::size_t looked = 0, made = 0;
    std::string error;
    const bool holds = MakeRecordFolder(
        [&] { return c.looks[std::min(looked++, c.looks.size() - 1)]; },
        [&](const std::string &) {
          // The counter is read before it goes up, then held at the last entry: with one scripted
          // making, the first, second and third calls all use index 0.
          const Outcome outcome = c.makings[std::min(made++, c.makings.size() - 1)];
          return MadeFolder{outcome, outcome == Outcome::kFailed ? "Access is denied." : ""};
        },
        kRunning, error);
    EXPECT_EQ(holds, c.sound) << c.what;
    // Compared on success as well, where the error must have stayed empty.
    EXPECT_EQ(error, c.why) << c.what;
  }
}

} // namespace
} // namespace torvane::install
