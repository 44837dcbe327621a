// What every child the plug-in starts gets from its start: an empty signal mask
// and every signal at its default disposition, whatever the host blocks or
// ignores. Shared by the child-process service and the detached launch.
#pragma once

#include <spawn.h>

namespace platform {

// Initialises `attributes` for such a start; the caller destroys them.
void initCleanStartAttributes(posix_spawnattr_t& attributes);

} // namespace platform
