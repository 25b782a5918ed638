// The library's one filter object, created at process attach and destroyed
// at process detach, with the lock that serves its matches one at a time
// (platform/match_lock.h): the lock exists exactly while the object does.
#ifndef TORVANE_INTERFACE_LIFETIME_H
#define TORVANE_INTERFACE_LIFETIME_H

#include "filter/CFilter.h"

namespace torvane {

// Null before attach, after detach, and when attach could not create it.
extern CFilter *g_filter;

void ProcessAttach() noexcept;
void ProcessDetach() noexcept;

} // namespace torvane

#endif
