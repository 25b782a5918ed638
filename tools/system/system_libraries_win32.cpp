#include "tools/system/system_libraries_win32.h"

#include "tools/system/utf16_win32.h"
#include "tools/system/windows_error_win32.h"

namespace torvane::system {

namespace {

HMODULE Kernel32() { return GetModuleHandleW(L"kernel32.dll"); }

// The LOAD_LIBRARY_SEARCH_* flags came with AddDllDirectory: where one is
// there, so are the others.
bool KnowsSearchFlags() { return GetProcAddress(Kernel32(), "AddDllDirectory") != nullptr; }

} // namespace

void RestrictLibrarySearch() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  SetDllDirectoryW(L"");
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI *)(DWORD);
  if (const auto setDefault =
          SystemFunction<SetDefaultDllDirectoriesFunction>(Kernel32(), "SetDefaultDllDirectories"))
    setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

HMODULE LoadSystemLibrary(const wchar_t *name, std::string &error) {
  HMODULE library = nullptr;
  if (KnowsSearchFlags()) {
    library = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  } else {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
      error = "the system folder is not known: " + system::WindowsErrorText(GetLastError());
      return nullptr;
    }
    // A full path with this flag: its imports are searched from its own
    // folder, not from the program's.
    library = LoadLibraryExW((std::wstring(folder, length) + L"\\" + name).c_str(), nullptr,
                             LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  if (library == nullptr)
    error = system::Narrow(name) +
            " cannot be loaded from the system folder: " + system::WindowsErrorText(GetLastError());
  return library;
}

} // namespace torvane::system
