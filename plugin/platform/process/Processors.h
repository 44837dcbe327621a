// How many processors this process may run on: the machine's, less those that
// its affinity (taskset, a container's CPU set) leaves out. Changes nothing.
#pragma once

namespace platform {

// At least 1.
unsigned usableProcessors();

} // namespace platform
