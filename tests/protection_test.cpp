// What the tool, run elevated, makes of who may change a library: the
// facts of its security descriptors in, the accounts and the decision out.
#include <gtest/gtest.h>

#include "tools/install/protection.h"

namespace torvane::install {
namespace {

using Role = Protection::Role;

// Feeds hand-built permission facts to OtherWriters, WithdrawingCommand and DecideLoad, and
// compares the accounts, the icacls command and the decision they return word for word. No real
// file or descriptor is read: Step puts together the facts of one place, and the rows string such
// steps into a chain that starts at the library and goes up through its folders. The first two
// tests pass a chain with kRunning's SID as the account the tool runs under. The third takes
// writers and a command already written out as text, so that the decision is tested apart from the
// steps that would supply them.
const Account kSystem{"S-1-5-18", "NT AUTHORITY\\SYSTEM"};
const Account kAdministrators{"S-1-5-32-544", "BUILTIN\\Administrators"};
const Account kTrustedInstaller{"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
                                "NT SERVICE\\TrustedInstaller"};
const Account kUsers{"S-1-5-32-545", "BUILTIN\\Users"};
const Account kAuthenticated{"S-1-5-11", "NT AUTHORITY\\Authenticated Users"};
// An ordinary account SID, trusted only because the tests pass it as the running one; kUnnamed,
// another of the same form, is reported as an owner.
const Account kRunning{"S-1-5-21-1-2-3-1001", "PLANT\\admin"};
// With no name to show, the messages must give the SID alone instead of the form "name (SID)".
const Account kUnnamed{"S-1-5-21-9-9-9-1234", ""};

// Access rights as an ACE carries them.
constexpr std::uint32_t kReadExecute = 0x1200A9;
// Covers writing, adding and deleting the object itself, but not kDeleteChild nor the rights to
// change permissions or owner, which kFullControl has as well.
constexpr std::uint32_t kModify = 0x1301BF;
constexpr std::uint32_t kFullControl = 0x1F01FF;
constexpr std::uint32_t kAddSubfolder = 0x4; // what C:\ grants Authenticated Users
// On a folder, this lets its holder remove entries even without rights on the entries themselves,
// so a grant above the library's folder can matter as much as one on it.
constexpr std::uint32_t kDeleteChild = 0x40;
// A generic right has no bit in common with the specific ones above (0x10000000 & 0x1F01FF is 0),
// so a check that looked for file bits alone would miss it.
constexpr std::uint32_t kGenericAll = 0x10000000;

// Builds one readable place with an access list; a test that needs an unread or missing list sets
// that on the step afterwards. The last value of a grant marks it as inherit-only: it applies to
// what is made inside, not to the place itself.
Protection Step(const char *path, Role role, const Account &owner,
                std::vector<Protection::Grant> allowed) {
  Protection step;
  step.path = path;
  step.role = role;
  step.owner = owner;
  step.allowed = std::move(allowed);
  return step;
}

// Program Files as Windows makes it: only trusted accounts change it.
std::vector<Protection> ProgramFiles() {
  return {Step("C:\\Program Files\\Torvane\\Torvane.dll", Role::kFile, kAdministrators,
               {{kSystem, kFullControl, false},
                {kAdministrators, kFullControl, false},
                {kUsers, kReadExecute, false}}),
          Step("C:\\Program Files\\Torvane", Role::kFolder, kAdministrators,
               {{kSystem, kFullControl, false},
                {kTrustedInstaller, kFullControl, false},
                {kUsers, kReadExecute, false},
                {kUsers, kGenericAll, true}}),
          Step("C:\\", Role::kAbove, kTrustedInstaller,
               {{kAuthenticated, kAddSubfolder, false}, {kAuthenticated, kModify, true}})};
}

// The expected lines stand in the order of the chain, the library's first; an empty list means
// that no one but trusted accounts may change anything.
struct WritersCase {
  const char *what;
  std::vector<Protection> chain;
  std::vector<std::string> expected;
};

TEST(OtherWriters, NameEachAccountThatMayChangeTheLibraryOrTheWayToIt) {
  std::vector<Protection> unread = ProgramFiles();
  // The step keeps its sound owner and grants, so the row proves that a failed read is reported
  // and never passed over as "no writers".
  unread[1].unread = "Access is denied.";
  std::vector<Protection> noDacl = ProgramFiles();
  noDacl[0].noDacl = true;
  // An absent list and an empty one are opposites: Windows lets everyone in without a list and
  // grants nobody anything by an empty one. Only the flag tells them apart here, as other rows
  // pass an empty list and expect no writer from it.
  noDacl[0].allowed.clear();
  const WritersCase cases[] = {
      {"Program Files", ProgramFiles(), {}},
      {"a folder made under a drive's root, which users may modify",
       {Step("D:\\Host\\Filters\\Torvane.dll", Role::kFile, kAdministrators,
             {{kAdministrators, kFullControl, false}, {kAuthenticated, kModify, false}}),
        Step("D:\\Host\\Filters", Role::kFolder, kAdministrators,
             {{kAdministrators, kFullControl, false}, {kAuthenticated, kModify, false}})},
       {"NT AUTHORITY\\Authenticated Users (S-1-5-11) may change D:\\Host\\Filters\\Torvane.dll",
        "NT AUTHORITY\\Authenticated Users (S-1-5-11) may change D:\\Host\\Filters"}},
      {"a folder owned by a user, who may change its permissions",
       {Step("D:\\Host\\Torvane.dll", Role::kFile, kSystem, {}),
        Step("D:\\Host", Role::kFolder, kUnnamed, {})},
       {"S-1-5-21-9-9-9-1234 owns D:\\Host, and so may change it"}},
      {"a folder above that lets users rename what it holds",
       {Step("D:\\Host\\Filters\\Torvane.dll", Role::kFile, kSystem, {}),
        Step("D:\\Host\\Filters", Role::kFolder, kSystem, {}),
        Step("D:\\Host", Role::kAbove, kSystem, {{kUsers, kDeleteChild, false}})},
       {"BUILTIN\\Users (S-1-5-32-545) may change D:\\Host"}},
      {"a folder above that lets users add a folder only",
       {Step("D:\\Host\\Torvane.dll", Role::kFile, kSystem, {}),
        Step("D:\\Host", Role::kFolder, kSystem, {}),
        Step("D:\\", Role::kAbove, kSystem, {{kUsers, kAddSubfolder, false}})},
       {}},
      {"the library's own folder, where users may add a file",
       {Step("D:\\Host\\Torvane.dll", Role::kFile, kSystem, {}),
        Step("D:\\Host", Role::kFolder, kSystem, {{kUsers, kAddSubfolder, false}})},
       {"BUILTIN\\Users (S-1-5-32-545) may change D:\\Host"}},
      {"the elevated account's own folder",
       {Step("C:\\Users\\admin\\Torvane.dll", Role::kFile, kRunning,
             {{kRunning, kFullControl, false}})},
       {}},
      {"permissions that cannot be read",
       unread,
       {"the permissions of C:\\Program Files\\Torvane cannot be read: Access is denied."}},
      {"no access list",
       noDacl,
       {"everyone may change C:\\Program Files\\Torvane\\Torvane.dll (it has no access list)"}},
  };
  // The expectation does not stop the loop, so one run shows every row that fails, each by its
  // label.
  for (const WritersCase &c : cases)
    EXPECT_EQ(OtherWriters(c.chain, kRunning.sid), c.expected) << c.what;
}

// No command is expected both where there is nothing to withdraw and where the rows hold that a
// command is not the answer.
struct WithdrawingCase {
  const char *what;
  std::vector<Protection> chain;
  std::optional<std::string> command;
};

TEST(WithdrawingCommand, TakesTheRightToChangeFromOthersOnTheLibraryAndItsOwnFolderOnly) {
  // The well-known SID of everyone, needed here only; the command names accounts by SID, which
  // does not depend on the language of Windows.
  const Account kEveryone{"S-1-1-0", "Everyone"};
  std::vector<Protection> unread = ProgramFiles();
  unread[1].unread = "Access is denied.";
  std::vector<Protection> noDacl = ProgramFiles();
  // The folder's grants stay in place this time, so the flag alone must lead to no command.
  noDacl[1].noDacl = true;
  // In the second row both file and folder give Authenticated Users kModify, yet the command names
  // only the folder: (OI)(CI) passes the new RX entry on to what is inside. /inheritance:d first
  // turns inherited entries into the folder's own, so that /grant:r can replace them; Users, who
  // only read, are left out. For the library alone the entry is plain RX, as a file passes nothing
  // on. A writer on a folder above, or on a drive's root, gives no command, even where the
  // library's own folder could be mended.
  const WithdrawingCase cases[] = {
      {"Program Files", ProgramFiles(), std::nullopt},
      {"a folder made under a drive's root, which users may modify",
       {Step("D:\\Host\\Filters\\Torvane.dll", Role::kFile, kAdministrators,
             {{kAdministrators, kFullControl, false}, {kAuthenticated, kModify, false}}),
        Step("D:\\Host\\Filters", Role::kFolder, kAdministrators,
             {{kAdministrators, kFullControl, false},
              {kUsers, kReadExecute, false},
              {kAuthenticated, kModify, false}}),
        Step("D:\\", Role::kAbove, kSystem,
             {{kAuthenticated, kAddSubfolder, false}, {kAuthenticated, kModify, true}})},
       std::string(R"(icacls "D:\Host\Filters" /inheritance:d /grant:r "*S-1-5-11:(OI)(CI)RX")")},
      {"a folder above that lets two accounts rename what it holds",
       {Step("D:\\Host\\Filters\\Torvane.dll", Role::kFile, kSystem, {}),
        Step("D:\\Host\\Filters", Role::kFolder, kSystem, {{kUsers, kModify, false}}),
        Step("D:\\Host", Role::kAbove, kSystem,
             {{kUsers, kDeleteChild, false},
              {kUsers, kFullControl, false},
              {kAuthenticated, kGenericAll, false}})},
       std::nullopt},
      {"the library alone, which everyone may change",
       {Step("D:\\Host\\Torvane.dll", Role::kFile, kSystem, {{kEveryone, kFullControl, false}}),
        Step("D:\\Host", Role::kFolder, kSystem, {{kUsers, kReadExecute, false}})},
       std::string(R"(icacls "D:\Host\Torvane.dll" /inheritance:d /grant:r "*S-1-1-0:RX")")},
      {"a drive's root that lets users rename what it holds",
       {Step("D:\\Torvane.dll", Role::kFile, kSystem, {}),
        Step("D:\\", Role::kFolder, kSystem, {{kUsers, kDeleteChild, false}})},
       std::nullopt},
      {"a folder owned by a user, who may change its permissions",
       {Step("D:\\Host\\Torvane.dll", Role::kFile, kSystem, {}),
        Step("D:\\Host", Role::kFolder, kUnnamed, {})},
       std::string(R"(icacls "D:\Host" /setowner *S-1-5-32-544)")},
      {"the elevated account's own folder",
       {Step("C:\\Users\\admin\\Torvane.dll", Role::kFile, kRunning,
             {{kRunning, kFullControl, false}})},
       std::nullopt},
      {"permissions that cannot be read", unread, std::nullopt},
      {"no access list", noDacl, std::nullopt},
  };
  // A missing command and a wrong one both fail here, as the optional is compared whole.
  for (const WithdrawingCase &c : cases)
    EXPECT_EQ(WithdrawingCommand(c.chain, kRunning.sid), c.command) << c.what;
}

// The reason is empty for both ways of loading; only a refusal has words.
struct LoadCase {
  const char *what;
  LoadFacts facts;
  LoadWay way;
  std::string why;
};

TEST(DecideLoad, LoadsWhatOnlyTrustedAccountsChangeOrWhatTheBillListsHeld) {
  // Two writers, so that the refusal must name the first and count the rest as "(and 1 more)";
  // rows that pass writers[0] alone expect no count.
  const std::vector<std::string> writers = {"BUILTIN\\Users (S-1-5-32-545) may change D:\\Host",
                                            "BUILTIN\\Users (S-1-5-32-545) may change D:\\"};
  const std::string bill = "C:\\Program Files\\Torvane\\Torvane documents\\sbom.cdx.json";
  // Has the form WithdrawingCommand gives for a folder; a refusal must end with it unchanged, so
  // that it can be copied into a console.
  const std::optional<std::string> command =
      R"(icacls "D:\Host" /inheritance:d /grant:r "*S-1-5-32-545:(OI)(CI)RX")";
  // The facts are, in order: elevated, the writers, the read error, the bill's path, whether the
  // bill lists the library, and the command. Not elevated, the library loads despite its writers.
  // Elevated, a read error refuses first: the last row has writers, a bill and a command, but its
  // words tell only of the error. With no writers no bill is needed; with writers, only a listed
  // library loads, and it loads held. Without a command the advice ends in general words instead.
  const LoadCase cases[] = {
      {"not elevated", {false, writers, {}, {}, false, command}, LoadWay::kLoad, ""},
      {"elevated, no one else may change it",
       {true, {}, {}, {}, false, {}},
       LoadWay::kLoadHeld,
       ""},
      {"elevated, missing",
       {true, {}, std::string("The system cannot find the file specified."), {}, false, {}},
       LoadWay::kRefuse,
       "not loaded, as this tool runs elevated and cannot read it through a handle that keeps it "
       "as it is read: The system cannot find the file specified."},
      {"elevated, listed", {true, writers, {}, bill, true, command}, LoadWay::kLoadHeld, ""},
      {"elevated, not listed",
       {true, writers, {}, bill, false, command},
       LoadWay::kRefuse,
       "not loaded, as this tool runs elevated and BUILTIN\\Users (S-1-5-32-545) may change "
       "D:\\Host (and 1 more); its bytes are not in the bill C:\\Program "
       "Files\\Torvane\\Torvane documents\\sbom.cdx.json: run the tool not elevated; or put the "
       "released file in its place; or take from others the right to change it: " +
           *command},
      {"elevated, no bill",
       {true, {writers[0]}, {}, {}, false, command},
       LoadWay::kRefuse,
       "not loaded, as this tool runs elevated and BUILTIN\\Users (S-1-5-32-545) may change "
       "D:\\Host; there is no bill beside the tool to find it in: run the tool not elevated; or "
       "put the release's bill (share\\doc\\Torvane\\sbom.cdx.json) beside the tool, in a "
       "folder \"Torvane documents\" (or in ..\\share\\doc\\Torvane from its bin folder), and "
       "the library is loaded only if it is the released file; or take from others the right to "
       "change it: " +
           *command},
      {"elevated, no bill, no command",
       {true, {"the permissions of D:\\Host cannot be read: Access is denied."}, {}, {}, false, {}},
       LoadWay::kRefuse,
       "not loaded, as this tool runs elevated and the permissions of D:\\Host cannot be read: "
       "Access is denied.; there is no bill beside the tool to find it in: run the tool not "
       "elevated; or put the release's bill (share\\doc\\Torvane\\sbom.cdx.json) beside the "
       "tool, in a folder \"Torvane documents\" (or in ..\\share\\doc\\Torvane from its bin "
       "folder), and the library is loaded only if it is the released file; or take from others "
       "the right to change it and its folders, or move it into a folder only administrators may "
       "change (under Program Files, say)"},
      {"elevated, unreadable",
       {true,
        {writers[0]},
        std::string("The process cannot access the file."),
        bill,
        false,
        command},
       LoadWay::kRefuse,
       "not loaded, as this tool runs elevated and cannot read it through a handle that keeps it "
       "as it is read: The process cannot access the file."},
  };
  for (const LoadCase &c : cases) {
    const LoadDecision decision = DecideLoad(c.facts);
    // The way and the words are compared apart, so a refusal for the wrong reason fails too.
    EXPECT_EQ(decision.way, c.way) << c.what;
    EXPECT_EQ(decision.why, c.why) << c.what;
  }
}

} // namespace
} // namespace torvane::install
