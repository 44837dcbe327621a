// Moving an expanded tree from its staging folder into the destination folder.
// First every item is checked against what the destination holds, then the
// items are renamed into place: a file replaces a file or a link, a folder
// merges into a folder (which keeps its own mode, owner and times), and a
// file meeting a folder (or the reverse) stops the move before anything has
// been moved. Links in the destination are never followed. The walk holds a
// few descriptors whatever the depth. Each item it puts into the destination
// is made readable by no one `readers` leaves out (readersOf() of the archive):
// what lies inside a folder it puts there is guarded by that folder.
#pragma once

#include "ExitStatus.h"

#include <sys/types.h>

#include <string>

namespace zipfuncs {

Outcome mergeStagedTree(const std::string& stagingFolder, const std::string& destinationFolder, mode_t readers);

} // namespace zipfuncs
