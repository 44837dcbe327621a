// Local calendar components through localtime_r. tzset() is called on every
// conversion because localtime_r alone may keep the zone it read first.
#include "platform/services/Calendar.h"

#include <ctime>
#include <limits>

namespace platform {

std::optional<CalendarComponents> localCalendarComponents(int64_t secondsSince1970) {
    if constexpr (sizeof(time_t) < sizeof(int64_t)) {
        if (secondsSince1970 < std::numeric_limits<time_t>::min() ||
            secondsSince1970 > std::numeric_limits<time_t>::max())
            return std::nullopt;
    }
    const time_t instant = static_cast<time_t>(secondsSince1970);
    ::tzset();
    struct tm local {};
    if (::localtime_r(&instant, &local) == nullptr) return std::nullopt;
    return CalendarComponents{int64_t{local.tm_year} + 1900,
                              int64_t{local.tm_mon} + 1,
                              local.tm_mday,
                              local.tm_hour,
                              local.tm_min,
                              local.tm_sec};
}

} // namespace platform
