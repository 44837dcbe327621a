// The size walk of a folder tree: the sum of the sizes of every item at every
// depth below a folder. Streams the tree (memory does not grow with its size) and
// shares the folders among several threads; returns only when the walk is done.
// Never descends into a symbolic link and never changes anything.
#pragma once

#include "platform/core/Status.h"

#include <cstdint>
#include <string>

namespace platform {

// Adds the size of every item below `folder`, the folder itself not counted:
// files, folders (their own size), hidden items, links (the size of what they
// lead to; 0 for a broken one). An item that cannot be read, or that vanishes
// during the walk, adds 0. A folder below that cannot be listed fails the walk.
// `threads` is the most threads to use, the caller's own included.
Result<uint64_t> sumItemSizesBelow(const std::string& folder, unsigned threads);

} // namespace platform
