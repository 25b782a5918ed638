/*
 * Maps an image as data, finds version resource 1 and formats the two versions from a copy of its
 * fixed part. At each stage missing holds the reason that would apply if the work ended there, and
 * it is cleared once both versions are filled.
 */
#include <windows.h>

#include <cstring>

#include "platform/utf16_win32.h"
#include "platform/windows_error_win32.h"
#include "tools/record/version_resource.h"

namespace torvane::record {

// VS_VERSIONINFO: its length, the value's length, the type and the key
// "VS_VERSION_INFO", then, on a 32-bit boundary, VS_FIXEDFILEINFO.
FileVersions ReadFileVersions(const std::string &path) {
  FileVersions versions;
  // Loaded as a data file, the image is mapped without running any of its code.
  const HMODULE module =
      LoadLibraryExW(platform::Widen(path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    versions.missing =
        "the file could not be read as an image: " + platform::WindowsErrorText(GetLastError());
    return versions;
  }
  versions.missing = "no version resource";
  if (const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), RT_VERSION)) {
    const DWORD size = SizeofResource(module, resource);
    const HGLOBAL loaded = LoadResource(module, resource);
    const auto *bytes =
        static_cast<const BYTE *>(loaded != nullptr ? LockResource(loaded) : nullptr);
    // Three WORDs take 6 bytes and the key with its terminator 32; 38 rounds up to 40.
    constexpr DWORD kFixed = 40;
    VS_FIXEDFILEINFO fixed;
    versions.missing = "a version resource without its fixed part";
    if (bytes != nullptr && size >= kFixed + sizeof fixed) {
      std::memcpy(&fixed, bytes + kFixed, sizeof fixed);
      // 0x00010002 and 0x00030004 read as 1.2.3.4.
      const auto dotted = [](DWORD high, DWORD low) {
        return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
               std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
      };
      if (fixed.dwSignature == 0xFEEF04BD) {
        versions.file = dotted(fixed.dwFileVersionMS, fixed.dwFileVersionLS);
        versions.product = dotted(fixed.dwProductVersionMS, fixed.dwProductVersionLS);
        versions.missing.clear();
      }
    }
  }
  // The resource bytes go with the module, so only copies may outlive it.
  FreeLibrary(module);
  return versions;
}

} // namespace torvane::record
