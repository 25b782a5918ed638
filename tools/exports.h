// The four exports as a host that loads the library at run time holds them.
#ifndef TORVANE_TOOLS_EXPORTS_H
#define TORVANE_TOOLS_EXPORTS_H

#include <cstdint>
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

// Calls the release as a host that passes the count in a 32-bit argument
// does: through a type the export does not have, on purpose, so clang's
// function sanitizer, which stops such calls, is off for it.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
inline std::uint16_t
ReleaseWithWideCount(DllFilterFreeFn release, std::uint16_t *codes, TorvaneChar **texts,
                     std::uint32_t count) {
  using WideCountFree =
      std::uint16_t(TORVANE_CALL *)(std::uint16_t *, TorvaneChar **, std::uint32_t);
  return reinterpret_cast<WideCountFree>(reinterpret_cast<void (*)()>(release))(codes, texts,
                                                                                count);
}

// A version as DllFilterGetVersion answers it, shown as "1.0 (0x0100)".
inline std::string VersionText(unsigned version) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u (0x%04X)", version >> 8, version & 0xFF, version);
  return text;
}

} // namespace torvane::tools

#endif
