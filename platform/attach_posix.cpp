// Without the Windows loader's notifications, the shared object's own load
// and unload stand for process attach and detach: one filter object per load.
#include "interface/lifetime.h"

namespace {

__attribute__((constructor)) void OnLoad() { torvane::ProcessAttach(); }

__attribute__((destructor)) void OnUnload() { torvane::ProcessDetach(); }

} // namespace
