// The machine a check ran on, as its system reports itself: name, account,
// system and architecture. A fact the system does not give is left empty.
#ifndef TORVANE_TOOLS_RECORD_MACHINE_H
#define TORVANE_TOOLS_RECORD_MACHINE_H

#include <optional>
#include <string>

namespace torvane::record {

struct MachineFacts {
  std::optional<std::string> name;
  std::optional<std::string> account; // the account the check runs under
  // As the system itself reports them, not as a compatibility layer would.
  std::optional<std::string> osName;
  std::optional<std::string> osVersion;
  std::optional<std::string> osBuild;
  std::optional<std::string> architecture; // the system's, not this process's
  bool wow64 = false;                      // a 32-bit process on 64-bit Windows
};
MachineFacts DescribeMachine();

// The name of a Windows system from its registry's ProductName and the
// version RtlGetVersion gives: the registry still says "Windows 10" on
// Windows 11, which is version 10.0 from build 22000 on.
std::string WindowsName(const std::string &productName, unsigned major, unsigned minor,
                        unsigned build);

} // namespace torvane::record

#endif
