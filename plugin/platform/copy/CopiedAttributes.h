// What a new item keeps of the one it was made from, besides its data.
// A copy (Keeping::Copy, as `cp -p` with extended attributes): permissions, the
// access and modification times, the user's extended attributes ("user.*") and
// the access lists ("system.posix_acl_*"); it belongs to whoever copies, and the
// set-user-ID and set-group-ID bits stay only when that is the source's owner and
// group. A move across file systems (Keeping::Move, as `mv`): all that, the
// owner and group where the process may set them, and every extended attribute
// the target file system takes. Never follows a link; only platform/ uses it.
#pragma once

#include "platform/copy/Keeping.h"
#include "platform/core/Status.h"

#include <sys/stat.h>

namespace platform {

// For a file or folder open as `in` whose copy is open as `out`; `st` is the
// source's. An attribute the target cannot hold, or the process may not set,
// is no error.
Status keepAttributes(int in, int out, const struct stat& st, Keeping keeping);

// For a link or a special item `name` in `folder` (no extended attributes), as
// far as the process may give them: nothing here fails the copy.
void keepAttributesAt(int folder, const char* name, const struct stat& st, Keeping keeping);

} // namespace platform
