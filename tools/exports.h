// The four exports as a host that loads the library at run time holds them.
#ifndef TORVANE_TOOLS_EXPORTS_H
#define TORVANE_TOOLS_EXPORTS_H

#include <type_traits>

#include "interface/torvane.h"
#include "platform/host.h"

namespace torvane::tools {

struct Exports {
  DllFilterGetVersionFn getVersion = nullptr;
  DllFilterGetPlcIdFn getPlcId = nullptr;
  DllFilterLadderStrMatchFn match = nullptr;
  DllFilterFreeFn release = nullptr;
};

// Resolves the four exports by name. Returns the name of the first one the
// library lacks, or null when it has them all.
inline const char *ResolveExports(const platform::SharedLibrary &library, Exports &exports) {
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

} // namespace torvane::tools

#endif
