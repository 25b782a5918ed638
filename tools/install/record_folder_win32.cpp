// The record folder on Windows: its path's owners and access lists read, missing folders made.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "tools/install/protection_win32.h"
#include "tools/install/record_folder.h"
#include "tools/record/files.h"
#include "tools/system/host.h"
#include "tools/system/utf16_win32.h"
#include "tools/system/windows_error_win32.h"

namespace torvane::install {

namespace {

using system::Widen;
using system::WindowsErrorText;

// A folder on a drive of this machine: "C:\...", not "\\server\share\...".
bool IsLocal(const std::string &folder) {
  if (folder.size() < 3 || folder[1] != ':' || (folder[2] != '\\' && folder[2] != '/'))
    return false;
  const wchar_t root[] = {static_cast<wchar_t>(folder[0]), L':', L'\\', 0};
  const UINT type = GetDriveTypeW(root);
  return type == DRIVE_FIXED || type == DRIVE_REMOVABLE || type == DRIVE_RAMDISK;
}

// What the folder at path is, read without following a link; its
// permissions as a step of role.
FolderFacts Describe(const std::string &path, Protection::Role role) {
  FolderFacts facts;
  facts.path = path;
  const DWORD attributes = GetFileAttributesW(record::WidePath(path).c_str());
  facts.exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (!facts.exists)
    return facts;
  facts.isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (facts.link || !facts.isFolder)
    return facts;
  facts.access = ReadProtection(path, role);
  return facts;
}

// The folders of the path below its drive's root, outermost first.
std::vector<FolderFacts> DescribePath(const std::string &folder) {
  std::vector<FolderFacts> path;
  for (std::size_t end = record::FirstFolderEnd(folder); end != std::string::npos;) {
    const std::size_t next = folder.find_first_of(record::kFolderSeparators, end + 1);
    if (next != end + 1 && end + 1 < folder.size())
      path.push_back(
          Describe(folder.substr(0, next), next == std::string::npos || next + 1 >= folder.size()
                                               ? Protection::Role::kFolder
                                               : Protection::Role::kAbove));
    end = next;
  }
  return path;
}

} // namespace

bool GuardRecordFolder(const std::string &given, std::string &error) {
  // "C:\records\." as the packages write it, and "..", resolved first.
  const std::string folder = system::FullPath(given);
  if (!RunsElevated() || !IsLocal(folder))
    return true;
  const std::string running = RunningSid();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          Widen(kRecordFolderSddl).c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    error = "the record folder's permissions cannot be made: " + WindowsErrorText(GetLastError());
    return false;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const bool sound = MakeRecordFolder(
      [&folder] { return DescribePath(folder); },
      [&attributes](const std::string &path) {
        if (CreateDirectoryW(record::WidePath(path).c_str(), &attributes))
          return MadeFolder{MadeFolder::Outcome::kMade, {}};
        const DWORD made = GetLastError();
        return made == ERROR_ALREADY_EXISTS
                   ? MadeFolder{MadeFolder::Outcome::kThere, {}}
                   : MadeFolder{MadeFolder::Outcome::kFailed, WindowsErrorText(made)};
      },
      running, error);
  LocalFree(descriptor);
  return sound;
}

} // namespace torvane::install
