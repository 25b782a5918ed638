// Placement's facts on Windows: the renames pending for the next restart.
#include <windows.h>

#include "tools/install/placement.h"
#include "tools/install/protection_win32.h"
#include "tools/system/utf16_win32.h"

namespace torvane::install {

// PendingFileRenameOperations, a REG_MULTI_SZ, read up to a bound: a list
// of thousands of renames is no installer's.
std::vector<std::string> PendingRenames() {
  std::vector<std::string> operations;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return operations;
  std::wstring value(1 << 20, L'\0');
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type,
                       reinterpret_cast<BYTE *>(value.data()), &size) == ERROR_SUCCESS &&
      type == REG_MULTI_SZ) {
    value.resize(size / sizeof(wchar_t));
    // Strings each ended by a zero; an empty one is a deletion's destination.
    // The list ends with one more zero.
    std::size_t start = 0;
    for (std::size_t end; (end = value.find(L'\0', start)) != std::wstring::npos; start = end + 1)
      operations.push_back(system::Narrow(value.substr(start, end - start).c_str()));
    while (operations.size() % 2 != 0 && !operations.empty() && operations.back().empty())
      operations.pop_back();
  }
  RegCloseKey(key);
  return operations;
}

std::vector<std::string> StagedFileWriters(const std::string &staged) {
  return OtherWriters(ProtectionChain(staged), RunningSid());
}

} // namespace torvane::install
