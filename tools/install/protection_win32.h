// Protection's facts on Windows: the accounts of this process and of
// security descriptors.
#ifndef TORVANE_TOOLS_INSTALL_PROTECTION_WIN32_H
#define TORVANE_TOOLS_INSTALL_PROTECTION_WIN32_H

#include <windows.h>

#include <string>
#include <vector>

#include "tools/install/protection.h"

namespace torvane::install {

// A SID as a string and, where named, the name the system has for it (a
// domain's account may take a while to name on a PC that is offline).
Account Describe(PSID sid, bool named = true);
// The SID of the account this process runs as; empty where it cannot be had.
std::string RunningSid();
// Elevated: SYSTEM, an administrator's full token, or an administrator on
// a system without UAC; all of them have the Administrators group enabled.
bool RunsElevated();
// The parts `what` asks for of a file's or folder's security descriptor, as
// GetSecurityInfo gives them (the descriptor for LocalFree), read through a
// handle so that a path past MAX_PATH is read too; a Windows error or 0.
DWORD ReadSecurity(const std::string &path, SECURITY_INFORMATION what, PSID *owner, PACL *dacl,
                   PSECURITY_DESCRIPTOR *descriptor);
// Who owns a file or folder and whom its access list allows what, read as
// ReadSecurity reads; where it cannot be read, unread says why.
Protection ReadProtection(const std::string &path, Protection::Role role);
// The file, its folder and each folder above, to the root, each read so.
std::vector<Protection> ProtectionChain(const std::string &path);

} // namespace torvane::install

#endif
