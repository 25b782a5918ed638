// The machine's facts from Windows: its version, architecture, names.
#include <windows.h>

#include "tools/record/machine.h"
#include "tools/system/utf16_win32.h"

namespace torvane::record {

namespace {

using system::Narrow;

// Numbers as SYSTEM_INFO gives them; one not in the list keeps its number in the text, so 5
// becomes "processor architecture 5".
std::string ArchitectureName(unsigned architecture) {
  switch (architecture) {
  case PROCESSOR_ARCHITECTURE_INTEL:
    return "x86";
  case PROCESSOR_ARCHITECTURE_AMD64:
    return "x64";
  case PROCESSOR_ARCHITECTURE_IA64:
    return "ia64";
  case 12: // PROCESSOR_ARCHITECTURE_ARM64
    return "arm64";
  default:
    return "processor architecture " + std::to_string(architecture);
  }
}

// IsWow64Process2 numbers machines by the PE header's scheme, not SYSTEM_INFO's: x64 is 0x8664
// here and 9 there, so the two functions cannot stand in for each other.
std::string MachineArchitectureName(USHORT machine) {
  switch (machine) {
  case 0x014C: // IMAGE_FILE_MACHINE_I386
    return "x86";
  case 0x8664: // IMAGE_FILE_MACHINE_AMD64
    return "x64";
  case 0xAA64: // IMAGE_FILE_MACHINE_ARM64
    return "arm64";
  case 0x0200: // IMAGE_FILE_MACHINE_IA64
    return "ia64";
  default:
    return "machine type " + std::to_string(machine);
  }
}

// Looked up at run time: Windows XP has neither.
template <typename Function> Function SystemFunction(const wchar_t *module, const char *name) {
  // GetModuleHandleW finds a module already in the process and loads none; ntdll and kernel32 are
  // there in every Windows process. A function the system lacks comes back null, which callers
  // test before the call.
  return reinterpret_cast<Function>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(module), name)));
}

} // namespace

MachineFacts DescribeMachine() {
  MachineFacts facts;
  wchar_t text[512];
  DWORD size = 512;
  if (GetComputerNameW(text, &size))
    facts.name = Narrow(text);
  // The call above left the name's length in size; without the full capacity again, a short
  // computer name would make the buffer look too small for the account.
  size = 512;
  if (GetUserNameW(text, &size))
    facts.account = Narrow(text);

  // RtlGetVersion answers what the system is; GetVersionEx what the
  // program's manifest lets it see.
  using RtlGetVersionFunction = LONG(WINAPI *)(OSVERSIONINFOEXW *);
  const auto getVersion = SystemFunction<RtlGetVersionFunction>(L"ntdll.dll", "RtlGetVersion");
  OSVERSIONINFOEXW version{};
  // Set before the call, which tells the structure's layout by it.
  version.dwOSVersionInfoSize = sizeof version;
  const bool versioned = getVersion != nullptr && getVersion(&version) == 0;
  if (versioned) {
    facts.osVersion =
        std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion);
    facts.osBuild = std::to_string(version.dwBuildNumber);
    // A service pack follows the build, as in "7601 Service Pack 1"; without one the build stands
    // alone.
    if (version.szCSDVersion[0] != 0)
      *facts.osBuild += " " + Narrow(version.szCSDVersion);
  }
  HKEY key;
  // The 64-bit view, which a 32-bit process would otherwise be redirected away from.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                    KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
    DWORD type = 0;
    // Registry strings need not end in a null. Of the 1024 bytes 1022 are offered, so the
    // terminator set below lands at index 511 at the furthest.
    DWORD bytes = sizeof text - sizeof(wchar_t);
    if (RegQueryValueExW(key, L"ProductName", nullptr, &type, reinterpret_cast<BYTE *>(text),
                         &bytes) == ERROR_SUCCESS &&
        type == REG_SZ) {
      text[bytes / sizeof(wchar_t)] = 0;
      facts.osName = versioned ? WindowsName(Narrow(text), version.dwMajorVersion,
                                             version.dwMinorVersion, version.dwBuildNumber)
                               : Narrow(text);
    }
    RegCloseKey(key);
  }

  // IsWow64Process2 tells the machine itself, an ARM64 one included, where
  // GetNativeSystemInfo shows what the emulation of an x86 process shows.
  using IsWow64Process2Function = BOOL(WINAPI *)(HANDLE, USHORT *, USHORT *);
  const auto isWow64Process2 =
      SystemFunction<IsWow64Process2Function>(L"kernel32.dll", "IsWow64Process2");
  USHORT processMachine = 0, nativeMachine = 0;
  if (isWow64Process2 != nullptr &&
      isWow64Process2(GetCurrentProcess(), &processMachine, &nativeMachine)) {
    facts.architecture = MachineArchitectureName(nativeMachine);
    facts.wow64 = processMachine != 0; // IMAGE_FILE_MACHINE_UNKNOWN: not under WOW64
  } else {
    SYSTEM_INFO system{};
    GetNativeSystemInfo(&system);
    facts.architecture = ArchitectureName(system.wProcessorArchitecture);
    BOOL wow64 = FALSE;
    facts.wow64 = IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
  }
  return facts;
}

} // namespace torvane::record
