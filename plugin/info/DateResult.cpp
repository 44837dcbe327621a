// setDateResult. The host takes month, day, year, minute and second as 16-bit
// numbers and the hour as 64 bits; microseconds are always 0.
#include "info/DateResult.h"

#include "platform/services/Calendar.h"

#include <limits>

namespace {

// A year the host's 16-bit argument cannot hold would come back as another year
// (33658 as -31878): such a date has no place in the host's calendar.
bool yearFitsTheHost(int64_t year) {
    return year >= std::numeric_limits<fmx::int16>::min() && year <= std::numeric_limits<fmx::int16>::max();
}

} // namespace

bool setDateResult(const platform::Instant& date, fmx::Data& result) {
    // The seconds of an instant are already the floor of the time (the nanoseconds
    // are never negative), so the whole local second is the one the date lies in.
    const auto local = platform::localCalendarComponents(date.seconds);
    if (!local || !yearFitsTheHost(local->year)) return false;
    fmx::DateTime stamp;
    stamp.SetNormalizedDate(static_cast<fmx::int16>(local->month), static_cast<fmx::int16>(local->day),
                            static_cast<fmx::int16>(local->year));
    stamp.SetNormalizedTime(local->hour, static_cast<fmx::int16>(local->minute), static_cast<fmx::int16>(local->second),
                            0);
    result.SetAsTimeStamp(stamp, FMX_KindTimeStamp);
    return true;
}
