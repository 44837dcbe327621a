// Spawn attributes for a child that keeps nothing of the host's signal settings.
#include "platform/process/SpawnAttributes.h"

#include <signal.h>

namespace platform {

int initCleanStartAttributes(posix_spawnattr_t& attributes) {
    if (const int initialised = posix_spawnattr_init(&attributes); initialised != 0) return initialised;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // An empty mask here means nothing blocked; like the default set below, it takes effect only
    // through the flags.
    int set = posix_spawnattr_setsigmask(&attributes, &none);
    keepFirstFailure(set, posix_spawnattr_setsigdefault(&attributes, &all));
    keepFirstFailure(set, posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    // Releasing here keeps a failed setup from leaking, since the caller destroys nothing then.
    if (set != 0) posix_spawnattr_destroy(&attributes);
    return set;
}

void keepFirstFailure(int& first, int answer) {
    // Later answers never replace an earlier error: 0, 22, 12 leaves 22.
    if (first == 0) first = answer;
}

} // namespace platform
