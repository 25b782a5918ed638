// Whether this process may load a library, decided before it loads it,
// and every load of it: run elevated, the tool reads the file through a
// handle that denies writing and deleting, which stays open while the
// permit lives, and loads it only where no one else may change it or the
// bill beside the tool lists the bytes read; a file it cannot so read
// (one that is missing) is not loaded.
#ifndef TORVANE_TOOLS_INSTALL_LOAD_PERMIT_H
#define TORVANE_TOOLS_INSTALL_LOAD_PERMIT_H

#include <memory>
#include <string>

#include "tools/system/host.h"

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
  // The library, loaded where the permit allows it, and, where it holds the
  // file, only as the file it holds; else null, with error saying why.
  std::unique_ptr<system::SharedLibrary> Load(std::string &error) const;

private:
  std::string path_;
  LoadDecision decision_{LoadWay::kLoad, {}};
  // The handle that keeps the file as it was read; only Windows holds one.
  [[maybe_unused]] void *held_ = nullptr;
};

} // namespace torvane::install

#endif
