// The load permit where no account is elevated: every library loads as it is.
#include "tools/install/load_permit.h"

namespace torvane::install {

// No account here is elevated as Windows elevates one: every library may
// be loaded as it is.
LoadPermit::LoadPermit(const std::string &path) : path_(path) {}
LoadPermit::~LoadPermit() {}

std::unique_ptr<system::SharedLibrary> LoadPermit::Load(std::string &error) const {
  auto library = std::make_unique<system::SharedLibrary>(path_, error);
  return *library ? std::move(library) : nullptr;
}

} // namespace torvane::install
