// The built shared library, loaded by path as a Linux host loads it, through
// the same loader as torvane-host.
#ifndef TORVANE_TESTS_SUPPORT_POSIX_LIBRARY_H
#define TORVANE_TESTS_SUPPORT_POSIX_LIBRARY_H

#include <string>

#include "interface/torvane.h"
#include "tools/system/host.h"

namespace torvane::testing {

class Library {
public:
  Library() : library_(TORVANE_LIBRARY_PATH, error_) {}

  bool Loaded() const { return static_cast<bool>(library_); }
  // Why the library could not be loaded.
  const std::string &Error() const { return error_; }
  void Close() { library_.Close(); }
  template <typename Function> Function Get(const char *name) const {
    return reinterpret_cast<Function>(library_.Symbol(name));
  }

  DllFilterGetVersionFn GetVersion() const {
    return Get<DllFilterGetVersionFn>("DllFilterGetVersion");
  }
  DllFilterGetPlcIdFn GetPlcId() const { return Get<DllFilterGetPlcIdFn>("DllFilterGetPlcId"); }
  DllFilterLadderStrMatchFn Match() const {
    return Get<DllFilterLadderStrMatchFn>("DllFilterLadderStrMatch");
  }
  DllFilterFreeFn Free() const { return Get<DllFilterFreeFn>("DllFilterFree"); }

private:
  std::string error_;
  system::SharedLibrary library_;
};

} // namespace torvane::testing

#endif
