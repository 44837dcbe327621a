// What every child the plug-in starts gets from its start: an empty signal mask
// and every signal at its default disposition, whatever the host blocks or
// ignores. Shared by the child-process service and the detached launch.
#pragma once

#include <spawn.h>

namespace platform {

// Initialises `attributes` for such a start; the caller destroys them when
// this answers 0. Otherwise the error number, and nothing is left to destroy.
int initCleanStartAttributes(posix_spawnattr_t& attributes);

// Folds the answer of one more posix_spawn_file_actions_* or posix_spawnattr_*
// call into `first`, which keeps the first failure of a row of them.
void keepFirstFailure(int& first, int answer);

} // namespace platform
