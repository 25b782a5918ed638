#include "tools/install/protection.h"

#include <algorithm>
#include <iterator>

namespace torvane::install {

namespace {

// Access rights, as Windows numbers them.
constexpr std::uint32_t kWriteData = 0x0002;      // a file's data; a folder: add a file
constexpr std::uint32_t kAppendData = 0x0004;     // a file's data; a folder: add a folder
constexpr std::uint32_t kDeleteChild = 0x0040;    // a folder: delete or rename what it holds
constexpr std::uint32_t kDelete = 0x00010000;     // delete or rename it
constexpr std::uint32_t kWriteDac = 0x00040000;   // change its permissions
constexpr std::uint32_t kWriteOwner = 0x00080000; // take it
constexpr std::uint32_t kGenericAll = 0x10000000;
constexpr std::uint32_t kGenericWrite = 0x40000000;

// What lets an account change a library: its bytes, or the entries that
// lead to it (a folder above lets its child be renamed and another put in
// its place).
std::uint32_t ChangingRights(Protection::Role role) {
  const std::uint32_t always = kDelete | kWriteDac | kWriteOwner | kGenericAll;
  switch (role) {
  case Protection::Role::kFile:
    return always | kWriteData | kAppendData | kGenericWrite;
  case Protection::Role::kFolder:
    return always | kWriteData | kAppendData | kDeleteChild | kGenericWrite;
  case Protection::Role::kAbove:
    break;
  }
  return always | kDeleteChild;
}

} // namespace

std::string Named(const Account &account) {
  return account.name.empty() ? account.sid : account.name + " (" + account.sid + ")";
}

bool MayChange(Protection::Role role, std::uint32_t mask) {
  return (mask & ChangingRights(role)) != 0;
}

bool IsTrusted(const Account &account, const std::string &runningSid) {
  static const char *const kTrusted[] = {
      "S-1-5-18",                                                       // SYSTEM
      "S-1-5-32-544",                                                   // Administrators
      "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", // TrustedInstaller
  };
  return std::find(std::begin(kTrusted), std::end(kTrusted), account.sid) != std::end(kTrusted) ||
         (!runningSid.empty() && account.sid == runningSid);
}

std::vector<std::string> OtherWriters(const std::vector<Protection> &chain,
                                      const std::string &runningSid) {
  std::vector<std::string> lines;
  const auto add = [&lines](const std::string &line) {
    if (std::find(lines.begin(), lines.end(), line) == lines.end())
      lines.push_back(line);
  };
  for (const Protection &step : chain) {
    if (step.unread) {
      add("the permissions of " + step.path + " cannot be read: " + *step.unread);
      continue;
    }
    if (step.noDacl) {
      add("everyone may change " + step.path + " (it has no access list)");
      continue;
    }
    // The owner may always change the permissions.
    if (!IsTrusted(step.owner, runningSid))
      add(Named(step.owner) + " owns " + step.path + ", and so may change it");
    for (const Protection::Grant &grant : step.allowed)
      if (!grant.inheritOnly && MayChange(step.role, grant.mask) &&
          !IsTrusted(grant.account, runningSid))
        add(Named(grant.account) + " may change " + step.path);
  }
  return lines;
}

std::optional<std::string> WithdrawingCommand(const std::vector<Protection> &chain,
                                              const std::string &runningSid) {
  const auto quoted = [](const std::string &path) {
    // A drive's root ends in a backslash, which would escape the quote.
    return "\"" + path + (!path.empty() && path.back() == '\\' ? "\\" : "") + "\"";
  };
  // Rights are taken only on the library and its own folder: the same
  // command on a folder above, a drive's root or a profile would take from
  // every user the right to change all it holds. There, the way out is to
  // move the library.
  const auto ownFolderOrFile = [&chain](auto step) {
    return std::distance(step, chain.rend()) <= 2 && !step->path.empty() &&
           step->path.back() != '\\';
  };
  for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
    if (step->unread || step->noDacl)
      continue;
    std::vector<std::string> sids;
    for (const Protection::Grant &grant : step->allowed)
      if (!grant.inheritOnly && MayChange(step->role, grant.mask) &&
          !IsTrusted(grant.account, runningSid) &&
          std::find(sids.begin(), sids.end(), grant.account.sid) == sids.end())
        sids.push_back(grant.account.sid);
    if (!sids.empty() && !ownFolderOrFile(step))
      return std::nullopt;
    if (!sids.empty()) {
      const char *const rights = step->role == Protection::Role::kFile ? "RX" : "(OI)(CI)RX";
      std::string command = "icacls " + quoted(step->path) + " /inheritance:d /grant:r";
      for (const std::string &sid : sids)
        command += " \"*" + sid + ":" + rights + "\"";
      return command;
    }
  }
  for (auto step = chain.rbegin(); step != chain.rend(); ++step)
    if (!step->unread && !step->noDacl && !IsTrusted(step->owner, runningSid))
      return ownFolderOrFile(step) ? std::optional<std::string>("icacls " + quoted(step->path) +
                                                                " /setowner *S-1-5-32-544")
                                   : std::nullopt;
  return std::nullopt;
}

LoadDecision DecideLoad(const LoadFacts &facts) {
  if (!facts.elevated)
    return {LoadWay::kLoad, {}};
  // Elevated, only the bytes judged are loaded: read through the handle
  // that keeps them so until they are unloaded.
  if (facts.readError)
    return {LoadWay::kRefuse, "not loaded, as this tool runs elevated and cannot read it through a "
                              "handle that keeps it as it is read: " +
                                  *facts.readError};
  if (facts.otherWriters.empty() || (facts.bill && facts.listed))
    return {LoadWay::kLoadHeld, {}};
  std::string why = "not loaded, as this tool runs elevated and " + facts.otherWriters.front();
  if (facts.otherWriters.size() > 1)
    why += " (and " + std::to_string(facts.otherWriters.size() - 1) + " more)";
  // The ways out, in one line: not elevated; the released file, which a
  // bill beside the tool lets it load; or no one else's right to change it.
  const std::string withdraw =
      "or take from others the right to change it" +
      (facts.withdrawing ? ": " + *facts.withdrawing
                         : std::string(" and its folders, or move it into a folder only "
                                       "administrators may change (under Program Files, say)"));
  if (!facts.bill)
    return {LoadWay::kRefuse,
            why +
                "; there is no bill beside the tool to find it in: run the tool not elevated; or "
                "put the release's bill (share\\doc\\Torvane\\sbom.cdx.json) beside the tool, "
                "in a folder \"Torvane documents\" (or in ..\\share\\doc\\Torvane from its bin "
                "folder), and the library is loaded only if it is the released file; " +
                withdraw};
  return {LoadWay::kRefuse, why + "; its bytes are not in the bill " + *facts.bill +
                                ": run the tool not elevated; or put the released file in its "
                                "place; " +
                                withdraw};
}

} // namespace torvane::install
