// How much memory this process can have now: the system's available memory,
// the process's address-space and data limits, and its control group's
// limit. A large allocation is judged against all of them before it is made,
// so that it fails with a status instead of drawing the kernel's
// out-of-memory killer. Judging allocates nothing and changes no limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zipfuncs {

struct MemoryRoom {
    std::optional<std::uint64_t> available;    // MemAvailable of /proc/meminfo
    std::optional<std::uint64_t> addressSpace; // RLIMIT_AS less what is mapped
    std::optional<std::uint64_t> data;         // RLIMIT_DATA less the data in use
    std::optional<std::uint64_t> group;        // memory.max less memory.current of the control group
};

MemoryRoom currentMemoryRoom();

// Whether `bytes` more fit in every known room, with a margin for the rest of the process.
bool memoryCanBeHad(std::uint64_t bytes, const MemoryRoom& room);

// The value in bytes of a "Name:   123 kB" line of /proc/meminfo or /proc/PID/status.
std::optional<std::uint64_t> kilobyteField(std::string_view text, std::string_view name);

} // namespace zipfuncs
