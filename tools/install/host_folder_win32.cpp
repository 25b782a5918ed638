// The host's folder on Windows: a folder's identity read through a handle.
#include <windows.h>

#include "tools/install/host_folder.h"
#include "tools/record/files.h"
#include "tools/system/windows_error_win32.h"

namespace torvane::install {

// Opened with no access, only to be identified; links are followed, so
// that a junction is known by the folder it leads to.
FolderIdentity IdentifyFolder(const std::string &folder) {
  FolderIdentity identity;
  const HANDLE handle = CreateFileW(record::WidePath(folder).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    identity.unread = system::WindowsErrorText(error);
    identity.missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return identity;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(handle, &information)) {
    identity.volume = information.dwVolumeSerialNumber;
    identity.index =
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  } else {
    identity.unread = system::WindowsErrorText(GetLastError());
  }
  CloseHandle(handle);
  return identity;
}

} // namespace torvane::install
