// The calendar: breaking a point in time into the local wall-clock date and time.
// Keeps nothing between calls: the time zone is looked up afresh every time, so a
// change of TZ shows in the next answer.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

struct CalendarComponents {
    int64_t year = 0;
    int64_t month = 0; // 1 to 12
    int64_t day = 0;   // 1 to 31
    int64_t hour = 0;  // 0 to 23
    int64_t minute = 0;
    int64_t second = 0;
};

// The Gregorian date and time, in the time zone in force now, of the whole second
// `secondsSince1970` (UTC); nothing when the year cannot be represented.
std::optional<CalendarComponents> localCalendarComponents(int64_t secondsSince1970);

} // namespace platform
