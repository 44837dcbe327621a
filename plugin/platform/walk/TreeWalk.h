// The size walk of a folder tree: the sum of the sizes of every item at every
// depth below a folder. Streams each folder's entries, so that memory does not
// grow with a folder's size (only a folder set aside part of the way through,
// where the walk goes deeper than the levels it keeps open, keeps the names it
// has still to read), and shares subtrees among several threads within one
// budget of descriptors, at any depth; returns only when the walk is done.
// Never descends into a symbolic link and never changes anything.
#pragma once

#include "platform/core/Status.h"

#include <cstdint>
#include <string>

namespace platform {

// Adds the size of every item below `folder`, the folder itself not counted:
// files, folders (their own size), hidden items, links (the size of what they
// lead to; 0 for a broken one). An item that cannot be read, or that vanishes
// during the walk, adds 0. A folder below that cannot be listed fails the walk,
// and so does a folder moved out of the tree while the walk is below it
// (treeChanged()).
// `threads` is the most threads to use, the caller's own included.
Result<uint64_t> sumItemSizesBelow(const std::string& folder, unsigned threads);

} // namespace platform
