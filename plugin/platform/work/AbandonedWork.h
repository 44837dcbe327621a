// Work items that a killed call left behind: hidden ".tessaline-" items of the
// plug-in (partial copies and trees, old items swapped out) and ".zipfuncs-"
// items of the archive helper (staged expansions, partial outputs) whose maker
// is certainly gone (WorkMaker). A call that works in a folder takes them away
// first, once per folder in the life of the process. Never removes an item
// whose maker may still run, an item set aside as held, or anything else.
#pragma once

#include "platform/core/Descriptor.h"

namespace platform {

// Removes the abandoned work items that stand in the open folder. Does what it
// can: a folder that cannot be read, or an item that cannot be removed, is left
// as it is, and nothing is answered.
void removeAbandonedWork(const Descriptor& folder);

} // namespace platform
