// The accounts of this process and of security descriptors, on Windows.
#ifndef TORVANE_TOOLS_INSTALL_ACCOUNTS_WIN32_H
#define TORVANE_TOOLS_INSTALL_ACCOUNTS_WIN32_H

#include <windows.h>

#include <string>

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

} // namespace torvane::install

#endif
