/*
 * Turns Windows security identifiers into the Account values used to judge who may change a file,
 * and reads owners and access lists of files and folders. RunningSid gets its string through
 * Describe, and callers pass the owner and entry SIDs that ReadSecurity yields to Describe as
 * well. Failures come back as empty strings, false or a Windows error code, not as exceptions.
 */
#include "tools/install/accounts_win32.h"

#include <aclapi.h>
#include <sddl.h>

#include "platform/utf16_win32.h"
#include "tools/record/files.h"

namespace torvane::install {

using platform::Narrow;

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
  // A failed lookup leaves the name empty, and Named then shows the SID alone. Lookups may be
  // slow, so callers pass named as false where only the SID matters.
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
    // A null token means the caller's own. Only an enabled group counts, so an administrator's
    // filtered UAC token, which holds the group for denying only, gives false.
    if (!CheckTokenMembership(nullptr, administrators, &member))
      member = FALSE;
    FreeSid(administrators);
  }
  return member != FALSE;
}

DWORD ReadSecurity(const std::string &path, SECURITY_INFORMATION what, PSID *owner, PACL *dacl,
                   PSECURITY_DESCRIPTOR *descriptor) {
  // Backup semantics are needed to open a folder at all, and sharing everything lets the open
  // succeed beside other holders of the file.
  const HANDLE file = CreateFileW(record::WidePath(path).c_str(), READ_CONTROL,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return GetLastError();
  // owner and dacl point into the descriptor, so the caller reads them before freeing it with
  // LocalFree. Closing the handle does not affect them.
  const DWORD error =
      GetSecurityInfo(file, SE_FILE_OBJECT, what, owner, nullptr, dacl, nullptr, descriptor);
  CloseHandle(file);
  return error;
}

} // namespace torvane::install
