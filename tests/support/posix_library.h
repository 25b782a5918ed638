// The built shared library, loaded by path as a Linux host loads it.
#ifndef TORVANE_TESTS_SUPPORT_POSIX_LIBRARY_H
#define TORVANE_TESTS_SUPPORT_POSIX_LIBRARY_H

#include <dlfcn.h>

#include "interface/torvane.h"

namespace torvane::testing {

class Library {
public:
  Library() : handle_(dlopen(TORVANE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() { Close(); }
  Library(const Library &) = delete;
  Library &operator=(const Library &) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  void Close() {
    if (handle_ != nullptr)
      dlclose(handle_);
    handle_ = nullptr;
  }
  template <typename Function> Function Get(const char *name) const {
    return reinterpret_cast<Function>(dlsym(handle_, name));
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
  void *handle_;
};

} // namespace torvane::testing

#endif
