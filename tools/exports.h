// The four exports as a host that loads the library at run time holds them.
#ifndef TORVANE_TOOLS_EXPORTS_H
#define TORVANE_TOOLS_EXPORTS_H

#include <cstdio>
#include <string>
#include <type_traits>

#include "interface/torvane.h"
#include "tools/system/host.h"

namespace torvane::tools {

struct Exports {
  DllFilterGetVersionFn getVersion = nullptr;
  DllFilterGetPlcIdFn getPlcId = nullptr;
  DllFilterLadderStrMatchFn match = nullptr;
  DllFilterFreeFn release = nullptr;
};

// Resolves the four exports by name. Returns the name of the first one the
// library lacks, or null when it has them all.
inline const char *ResolveExports(const system::SharedLibrary &library, Exports &exports) {
  const auto resolve = [&library](const char *name, auto &function) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.Symbol(name));
    return function != nullptr;
  };
  if (!resolve("DllFilterGetVersion", exports.getVersion))
    return "DllFilterGetVersion";
  if (!resolve("DllFilterGetPlcId", exports.getPlcId))
    return "DllFilterGetPlcId";
  if (!resolve("DllFilterLadderStrMatch", exports.match))
    return "DllFilterLadderStrMatch";
  if (!resolve("DllFilterFree", exports.release))
    return "DllFilterFree";
  return nullptr;
}

// A version as DllFilterGetVersion answers it, shown as "1.0 (0x0100)".
inline std::string VersionText(unsigned version) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u (0x%04X)", version >> 8, version & 0xFF, version);
  return text;
}

} // namespace torvane::tools

#endif
