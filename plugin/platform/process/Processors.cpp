// The processor count from the process's affinity mask; where that cannot be
// read, the standard library's count of the machine's processors.
#include "platform/process/Processors.h"

#include "platform/core/SystemCalls.h"

#include <algorithm>
#include <thread>

namespace platform {

unsigned usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sys::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace platform
