// The attributes of one item: its size and its dates. Reads only; never changes
// anything on disk. The item itself is described: a symbolic link answers for the
// link, except for the access time, which is that of the item the link leads to.
#pragma once

#include "platform/core/Status.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// A point in time as the file system keeps it: seconds since 1970-01-01 00:00
// UTC and the nanoseconds after that second (always 0 to 999,999,999).
struct Instant {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
};

struct ItemAttributes {
    uint64_t size = 0;
    Instant modification;
    std::optional<Instant> creation; // absent where the file system keeps no birth time
};

// Size, modification time and birth time of the item at the path, links not followed.
Result<ItemAttributes> attributesOfItem(const std::string& path);

// The time of last access of what the path leads to (links followed), in whole
// seconds; nothing when the item cannot be read.
std::optional<int64_t> lastAccessSeconds(const std::string& path);

} // namespace platform
