// Putting what was written on disk before anything is removed for it: a file
// and the folder that names it with fsync, or a whole tree with one syncfs of
// its file system (cheaper than one fsync per file for thousands of files).
// Never changes what is on disk, only when it is there.
#pragma once

#include "platform/core/Descriptor.h"
#include "platform/core/Status.h"

namespace platform {

// The folder's entries (the names of what was put there) on disk.
Status syncFolder(const Descriptor& folder);

// Everything written to the file system that holds the folder on disk.
Status syncFileSystemOf(const Descriptor& folder);

} // namespace platform
