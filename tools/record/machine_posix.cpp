// The machine's facts from uname and the account's passwd entry.
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <vector>

#include "tools/record/machine.h"

namespace torvane::record {

MachineFacts DescribeMachine() {
  MachineFacts facts;
  utsname system{};
  if (uname(&system) == 0) {
    facts.name = system.nodename;
    facts.osName = system.sysname;
    facts.osVersion = system.release;
    facts.osBuild = system.version;
    facts.architecture = system.machine;
  }
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd *found = nullptr;
  // The call returns 0 with found null where the user has no entry, so both are tested. The name
  // lies in buffer and is copied into facts before buffer goes. The id is the effective one.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    facts.account = found->pw_name;
  return facts;
}

} // namespace torvane::record
