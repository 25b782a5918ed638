// Who may change a file, or the folders that hold it, as their security
// descriptors say; and what the tool, run elevated, does with a library
// others may change. Platform-neutral: the facts are read elsewhere
// (protection_win32.cpp), the decisions are made here.
#ifndef TORVANE_TOOLS_INSTALL_PROTECTION_H
#define TORVANE_TOOLS_INSTALL_PROTECTION_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torvane::install {

// An account as a security descriptor names it.
struct Account {
  std::string sid;  // "S-1-5-32-545"
  std::string name; // "BUILTIN\Users"; empty where the system has no name for it
};

// "BUILTIN\Users (S-1-5-32-545)", or the SID alone where it has no name.
std::string Named(const Account &account);

// Whether the account is SYSTEM, Administrators or TrustedInstaller, or the
// one the tool runs as when it runs elevated: those that may change any
// file of the machine already.
bool IsTrusted(const Account &account, const std::string &runningSid);

// One file or folder on the way to a library, and who may change it.
struct Protection {
  enum class Role {
    kFile,   // the library
    kFolder, // the folder that holds it
    kAbove,  // a folder above that
  };
  std::string path;
  Role role = Role::kFile;
  std::optional<std::string> unread; // why its security descriptor could not be read
  Account owner;
  bool noDacl = false; // a null DACL: everyone may do everything
  struct Grant {
    Account account;
    std::uint32_t mask = 0;
    bool inheritOnly = false; // for what is made inside, not for this one
  };
  std::vector<Grant> allowed; // the access-allowed entries, in order
};

// Whether an allowing entry with these rights lets its account change
// what the chain leads to, on a step of this role.
bool MayChange(Protection::Role role, std::uint32_t mask);

// Each account beyond the trusted ones that may change what the chain
// names, one line each: "BUILTIN\Users (S-1-5-32-545) may change
// D:\Host\Filters". A descriptor that could not be read is a line too.
// Empty where no one else may.
std::vector<std::string> OtherWriters(const std::vector<Protection> &chain,
                                      const std::string &runningSid);

// The icacls command that takes from other accounts the right to change
// what the chain names, at the highest step where one may: its inherited
// entries copied, and each such account's grants there replaced by read
// and execute (for what a folder holds too), so that a host that runs as
// a user still loads the library; where only an owner may, that step
// given to Administrators. None where neither is why (a descriptor that
// cannot be read, no access list). A step below that grants another
// account the right itself is named by the next check.
std::optional<std::string> WithdrawingCommand(const std::vector<Protection> &chain,
                                              const std::string &runningSid);

// Whether a library may be loaded, and how.
enum class LoadWay {
  kLoad,     // as it is
  kLoadHeld, // only while a handle that denies writing and deleting stays open
  kRefuse,
};
struct LoadFacts {
  bool elevated = false;
  std::vector<std::string> otherWriters;
  // Read through a handle that denies writing and deleting: why it could
  // not be, where it could not (a missing file among them).
  std::optional<std::string> readError;
  std::optional<std::string> bill;        // the bill of the tool's own folder, where there is one
  bool listed = false;                    // the bill lists the bytes read
  std::optional<std::string> withdrawing; // WithdrawingCommand of the library's chain
};
struct LoadDecision {
  LoadWay way;
  std::string why; // for a refusal: one line, what the record says, with the ways out
};
LoadDecision DecideLoad(const LoadFacts &facts);

} // namespace torvane::install

#endif
