// setDateResult. The host takes month, day, year, minute and second as 16-bit
// numbers and the hour as 64 bits; microseconds are always 0.
#include "info/DateResult.h"

#include "platform/Calendar.h"

bool setDateResult(const platform::Instant& date, fmx::Data& result) {
    // The seconds of an instant are already the floor of the time (the nanoseconds
    // are never negative), so the whole local second is the one the date lies in.
    const auto local = platform::localCalendarComponents(date.seconds);
    if (!local) return false;
    fmx::DateTime stamp;
    stamp.SetNormalizedDate(static_cast<fmx::int16>(local->month), static_cast<fmx::int16>(local->day),
                            static_cast<fmx::int16>(local->year));
    stamp.SetNormalizedTime(local->hour, static_cast<fmx::int16>(local->minute),
                            static_cast<fmx::int16>(local->second), 0);
    result.SetAsTimeStamp(stamp, FMX_KindTimeStamp);
    return true;
}
