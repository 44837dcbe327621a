// The times of a zip entry and what each of its fields holds. The NTFS field
// (0x000A) holds 100-nanosecond steps since 1601, unsigned: every time from
// 1601 on, as 7-Zip writes and reads it. The extended timestamp (0x5455, "UT")
// holds 32-bit seconds since 1970 that some readers take as signed and others
// as unsigned, so it is written only where both agree: 1970 to 2038-01-19.
// The MS-DOS field holds local time in two-second steps from 1980 to 2107.
// Every conversion here clamps to the nearest time a field holds; none wraps.
#pragma once

#include <cstdint>
#include <limits>

namespace zipfuncs {

struct ZipTime {
    std::int64_t seconds = 0;      // since 1970, signed
    std::uint32_t nanoseconds = 0; // below a second
};

constexpr std::uint16_t kNtfsExtraId = 0x000a;
constexpr std::uint16_t kNtfsTimesTag = 0x0001;
constexpr std::uint16_t kExtendedTimestampId = 0x5455;

constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr std::uint64_t kFiletimeStepsPerSecond = 10000000;

inline bool extendedTimestampHolds(std::int64_t seconds) {
    return seconds >= 0 && seconds <= std::numeric_limits<std::int32_t>::max();
}

inline std::uint64_t filetimeOf(const ZipTime& time) {
    constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
    if (time.seconds < -kSecondsFrom1601To1970) return 0;
    const auto since1601 = static_cast<std::uint64_t>(time.seconds + kSecondsFrom1601To1970);
    if (since1601 > (kLast - kFiletimeStepsPerSecond) / kFiletimeStepsPerSecond) return kLast;
    return since1601 * kFiletimeStepsPerSecond + time.nanoseconds / 100;
}

inline ZipTime timeOfFiletime(std::uint64_t steps) {
    return {static_cast<std::int64_t>(steps / kFiletimeStepsPerSecond) - kSecondsFrom1601To1970,
            static_cast<std::uint32_t>(steps % kFiletimeStepsPerSecond) * 100};
}

} // namespace zipfuncs
