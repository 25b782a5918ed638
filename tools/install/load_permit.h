// Whether this process may load a library, decided before it loads it:
// run elevated, the tool loads only a library that no one else may
// change, or one the bill beside the tool lists, read through a handle
// that denies writing and deleting and that stays open while the permit
// lives.
#ifndef TORVANE_TOOLS_INSTALL_LOAD_PERMIT_H
#define TORVANE_TOOLS_INSTALL_LOAD_PERMIT_H

#include <string>

#include "tools/install/protection.h"

namespace torvane::install {

class LoadPermit {
public:
  explicit LoadPermit(const std::string &path);
  ~LoadPermit();
  LoadPermit(const LoadPermit &) = delete;
  LoadPermit &operator=(const LoadPermit &) = delete;

  bool allowed() const { return decision_.way != LoadWay::kRefuse; }
  // Why it may not be loaded; empty where it may.
  const std::string &why() const { return decision_.why; }

private:
  LoadDecision decision_{LoadWay::kLoad, {}};
  void *held_ = nullptr; // the handle that keeps the file as it was read
};

} // namespace torvane::install

#endif
