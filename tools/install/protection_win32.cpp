// Protection's facts on Windows: accounts, and security descriptors read through a handle.
#include "tools/install/protection_win32.h"

#include <aclapi.h>
#include <sddl.h>

#include <memory>

#include "tools/record/files.h"
#include "tools/system/utf16_win32.h"
#include "tools/system/windows_error_win32.h"

namespace torvane::install {

using system::Narrow;
using system::WindowsErrorText;

namespace {

// Frees what Windows allocated with LocalAlloc, such as the descriptor ReadProtection holds in a
// unique_ptr.
struct LocalFreeDeleter {
  void operator()(void *memory) const { LocalFree(memory); }
};

} // namespace

Account Describe(PSID sid, bool named) {
  Account account;
  wchar_t *text = nullptr;
  if (ConvertSidToStringSidW(sid, &text)) {
    account.sid = Narrow(text);
    LocalFree(text);
  }
  wchar_t name[256], domain[256];
  DWORD nameSize = 256, domainSize = 256;
  SID_NAME_USE use;
  // The lookup may have to ask a domain controller, so a caller can skip it. Where it fails, name
  // stays empty and the SID alone stands for the account.
  if (named && LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
    account.name =
        domainSize > 0 && domain[0] != 0 ? Narrow(domain) + "\\" + Narrow(name) : Narrow(name);
  return account;
}

std::string RunningSid() {
  HANDLE token = nullptr;
  std::string sid;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    return sid;
  alignas(TOKEN_USER) unsigned char buffer[256];
  DWORD size = 0;
  // The SID lies in buffer, behind the TOKEN_USER that points to it, so it is turned into text
  // while buffer still stands.
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size))
    sid = Describe(reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid).sid;
  CloseHandle(token);
  return sid;
}

bool RunsElevated() {
  SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  BOOL member = FALSE;
  if (AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS,
                               0, 0, 0, 0, 0, 0, &administrators)) {
    // Only an enabled group counts: under UAC an administrator's filtered token holds
    // Administrators for denying only, which gives FALSE.
    if (!CheckTokenMembership(nullptr, administrators, &member))
      member = FALSE;
    FreeSid(administrators);
  }
  return member != FALSE;
}

DWORD ReadSecurity(const std::string &path, SECURITY_INFORMATION what, PSID *owner, PACL *dacl,
                   PSECURITY_DESCRIPTOR *descriptor) {
  // READ_CONTROL is enough to read an owner and access list, and full sharing avoids clashes with
  // whoever has the file open. Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened.
  const HANDLE file = CreateFileW(record::WidePath(path).c_str(), READ_CONTROL,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return GetLastError();
  const DWORD error =
      GetSecurityInfo(file, SE_FILE_OBJECT, what, owner, nullptr, dacl, nullptr, descriptor);
  CloseHandle(file);
  return error;
}

Protection ReadProtection(const std::string &path, Protection::Role role) {
  Protection step;
  step.path = path;
  step.role = role;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = ReadSecurity(path, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                   &owner, &dacl, &descriptor);
  // On failure owner and allowed stay empty and noDacl false, as if no one had any rights, so
  // callers must test unread first.
  if (error != ERROR_SUCCESS) {
    step.unread = WindowsErrorText(error);
    return step;
  }
  // owner, dacl and the entries point into the descriptor, so it has to outlive the loop.
  const std::unique_ptr<void, LocalFreeDeleter> held(descriptor);
  step.owner = Describe(owner);
  // A null list allows everyone, a list without entries no one; allowed is empty for both, and
  // only this flag tells them apart.
  step.noDacl = dacl == nullptr;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void *ace = nullptr;
    if (!GetAce(dacl, i, &ace))
      continue;
    const auto *header = static_cast<const ACE_HEADER *>(ace);
    // Deny entries are passed over, so an account both allowed and denied still appears with its
    // whole allowed mask.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
      continue;
    auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(ace);
    const bool inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
    // Named only where it may be named in a line.
    step.allowed.push_back(
        {Describe(&allowed->SidStart, !inheritOnly && MayChange(role, allowed->Mask)),
         allowed->Mask, inheritOnly});
  }
  return step;
}

// The file, its folder and each folder above, to the root.
std::vector<Protection> ProtectionChain(const std::string &path) {
  std::vector<Protection> chain{ReadProtection(path, Protection::Role::kFile)};
  std::string folder = path;
  Protection::Role role = Protection::Role::kFolder;
  for (std::size_t end; (end = folder.find_last_of("\\/")) != std::string::npos;) {
    // For "C:\a\b.dll" the first pass leaves "C:\a" as kFolder, the second "C:", read as "C:\"
    // with kAbove.
    folder.resize(end);
    // A drive's root is "C:\", not "C:".
    const bool root = folder.size() == 2 && folder[1] == ':';
    chain.push_back(ReadProtection(root ? folder + "\\" : folder, role));
    role = Protection::Role::kAbove;
    if (root)
      break;
  }
  return chain;
}

} // namespace torvane::install
