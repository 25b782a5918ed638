// The tool as a program that may run as SYSTEM (the packages' check at
// install): it imports only KnownDLLs, which Windows maps from its own
// folder whatever the program's folder holds, and loads every other system
// library at run time from the system folder alone.
#ifndef TORVANE_TOOLS_SYSTEM_SYSTEM_LIBRARIES_WIN32_H
#define TORVANE_TOOLS_SYSTEM_SYSTEM_LIBRARIES_WIN32_H

#include <windows.h>

#include <string>

namespace torvane::system {

// Before anything is loaded: no error box of the system's for a library
// or a drive that cannot be had (no one sees it in Session 0), and neither
// the program's folder nor the current one searched for a library; where
// the system has SetDefaultDllDirectories (Windows 8, or Vista and 7 with
// KB2533623), the system folder alone is.
void RestrictLibrarySearch();

// A library of the system (as L"crypt32.dll") from the system folder alone,
// its own imports from there too: by LOAD_LIBRARY_SEARCH_SYSTEM32 where the
// system knows it, by the system folder's full path where it does not (XP).
// Null, with error saying why, where it cannot be loaded. It stays loaded
// for the life of the process.
HMODULE LoadSystemLibrary(const wchar_t *name, std::string &error);

// A function of a library LoadSystemLibrary loaded, as its own type; null
// where the library lacks it.
template <typename Function> Function SystemFunction(HMODULE library, const char *name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

// Sets function to the library's function of that name; where the library
// lacks it, and error is still empty, error names it: called for each
// function of a set, error names the first one missing.
template <typename Function>
void ResolveSystemFunction(HMODULE library, const char *name, Function &function,
                           std::string &error) {
  function = SystemFunction<Function>(library, name);
  if (function == nullptr && error.empty())
    error = std::string("the system lacks ") + name;
}

} // namespace torvane::system

#endif
