// The host's number, date-time, locale, id, result and argument calls.
#include "HostObjects.h"

#include <cmath>
#include <limits>

using tessaline::runtime::beginCall;

namespace {

// Makes, fills and frees the plug-in's number, date-time, locale and id objects, and gives it the
// arguments and the result of a call. Constructors go through make and deletes through destroy,
// which together keep the live-object count in step. The other calls begin with beginCall, which
// clears the error record, so a failure code may only be written after it. Setters leave the
// objects passed to them with their caller. Pointers to an argument, its text or its locale lead
// into the host's own objects; they last only as long as those do and are not for the plug-in to
// delete.
template <typename T, typename... A> T* make(FMX_ErrorRecord* err, A... args) {
    if (!beginCall(err)) return nullptr;
    tessaline::runtime::objectMade();
    return new T{args...};
}

// Freeing always succeeds and is not a call that faults can be injected into:
// a destructor has no way to report one.
template <typename T> void destroy(T* object, FMX_ErrorRecord* err) {
    if (err) err->code = 0;
    if (object == nullptr) return;
    tessaline::runtime::objectFreed();
    delete object;
}

void fail(FMX_ErrorRecord* err) {
    if (err) err->code = FMX_ErrorFailure;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, so that the leap day falls at the very end of a year. January
    // and February therefore belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years too, which keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day of the March-based year, from 0. The 153 / 5 term gives the days before a month,
    // following the repeating 31, 30, 31, 30, 31 pattern: January is month 10 and (1530 + 2) / 5 =
    // 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01 itself: era 4, yoe 369, doe 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, tessaline::TimeStamp& t) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The corrections take out the leap days so that dividing by 365 gives the right year. On the
    // last day of an era, doe 146096, this is (146096 - 100 + 4 - 1) / 365 = 399; without the
    // final 1 it would be 400, a year too far.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp + (mp < 10 ? 3 : -9);
    // January and February go back to the following calendar year, undoing the shift in
    // daysFromCivil.
    t.year = static_cast<int>(yoe + era * 400 + (m <= 2));
    t.month = static_cast<int>(m);
    t.day = static_cast<int>(d);
}

// Rounds towards minus infinity, where / rounds towards zero: floorDiv(-1, 12) is -1, not 0. The
// carries below rely on this to keep remainders from going negative.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

} // namespace

extern "C" {

FMX_FixPt* FM_FixPt_Constructor1(int32_t value, int32_t precision, FMX_ErrorRecord* err) {
    // The cast is needed because make fills the object with braces, which do not accept an int32_t
    // for a double.
    return make<FMX_FixPt>(err, static_cast<double>(value), precision);
}
void FM_FixPt_AssignInt(FMX_FixPt* number, int32_t value, FMX_ErrorRecord* err) {
    if (!beginCall(err) || number == nullptr) return;
    number->value = value;
}
void FM_FixPt_AssignDouble(FMX_FixPt* number, double value, FMX_ErrorRecord* err) {
    if (!beginCall(err) || number == nullptr) return;
    number->value = value;
}
int32_t FM_FixPt_AsLong(const FMX_FixPt* number, FMX_ErrorRecord* err) {
    if (!beginCall(err) || number == nullptr) return 0;
    double v = std::trunc(number->value);
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // answered with 0 as well. Converting a value outside the range would be undefined. The
    // fraction is already gone, so 2147483647.5 still fits.
    if (!(v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())) return 0;
    return static_cast<int32_t>(v);
}
void FM_FixPt_Delete(FMX_FixPt* number, FMX_ErrorRecord* err) { destroy(number, err); }

FMX_DateTime* FM_DateTime_Constructor1(FMX_ErrorRecord* err) { return make<FMX_DateTime>(err); }

FMX_ErrorCode FM_DateTime_SetNormalizedDate1(FMX_DateTime* dt, int16_t month, int16_t day, int16_t year,
                                             FMX_ErrorRecord* err) {
    if (!beginCall(err) || dt == nullptr) return 0;
    // Out-of-range months and days carry into the year and month, as a calendar would.
    int64_t m0 = static_cast<int64_t>(month) - 1;
    int64_t y = year + floorDiv(m0, 12);
    int64_t m = m0 - floorDiv(m0, 12) * 12 + 1;
    // The day is added as an offset from the first of the month, so any day number works. Month
    // 14, day 0 of 2023 becomes 2024-02-01 minus one day, which is 2024-01-31. The time of day is
    // not touched.
    civilFromDays(daysFromCivil(y, m, 1) + day - 1, dt->stamp);
    return 0;
}

FMX_ErrorCode FM_DateTime_SetNormalizedTime1(FMX_DateTime* dt, int64_t hour, int16_t minute, int16_t second,
                                             int32_t microsecond, FMX_ErrorRecord* err) {
    if (!beginCall(err) || dt == nullptr) return 0;
    // Keeps the sums below within int64_t and the resulting year within int.
    if (hour > (int64_t{1} << 40) || hour < -(int64_t{1} << 40)) {
        fail(err);
        return 0;
    }
    int64_t total = int64_t{hour} * 3600 + int64_t{minute} * 60 + second + floorDiv(microsecond, 1000000);
    int64_t days = floorDiv(total, 86400);
    int64_t rest = total - days * 86400;
    auto& t = dt->stamp;
    // Whole days move the date already in the stamp, so set the date first; a later date call
    // would replace the carried day. For 25 hours, -1 minute and -1 microsecond, total is 90000 -
    // 60 - 1 = 89939: one day on, and 3539 seconds give 00:58:59 with 999999 microseconds.
    civilFromDays(daysFromCivil(t.year, t.month, t.day) + days, t);
    t.hour = rest / 3600;
    t.minute = static_cast<int>(rest % 3600 / 60);
    t.second = static_cast<int>(rest % 60);
    t.microsecond = static_cast<int>(microsecond - floorDiv(microsecond, 1000000) * 1000000);
    return 0;
}

void FM_DateTime_Delete(FMX_DateTime* dt, FMX_ErrorRecord* err) { destroy(dt, err); }

FMX_Locale* FM_Locale_Constructor1(int32_t type, FMX_ErrorRecord* err) { return make<FMX_Locale>(err, type); }
void FM_Locale_Delete(FMX_Locale* locale, FMX_ErrorRecord* err) { destroy(locale, err); }

const FMX_Locale* FM_Data_GetLocale(const FMX_Data* data, FMX_ErrorRecord* err) {
    if (!beginCall(err) || data == nullptr) return nullptr;
    return &data->locale;
}

FMX_QuadChar* FM_QuadChar_Constructor2(char c0, char c1, char c2, char c3, FMX_ErrorRecord* err) {
    FMX_QuadChar* id = make<FMX_QuadChar>(err);
    if (id) {
        id->chars[0] = c0;
        id->chars[1] = c1;
        id->chars[2] = c2;
        id->chars[3] = c3;
    }
    return id;
}
void FM_QuadChar_Delete(FMX_QuadChar* id, FMX_ErrorRecord* err) { destroy(id, err); }

FMX_ErrorCode FM_Data_SetAsText(FMX_Data* data, const FMX_Text* text, const FMX_Locale* locale, int32_t kind,
                                FMX_ErrorRecord* err) {
    if (!beginCall(err)) return 0;
    if (data == nullptr || text == nullptr) {
        fail(err);
        return 0;
    }
    data->value = tessaline::Value::fromText(text->units); // shares the units: no copy
    // Set after fromText, which puts its own default of 1 here. A null locale keeps the one the
    // result already has.
    data->value.dataKind = kind;
    if (locale) data->locale = *locale;
    return 0;
}

FMX_ErrorCode FM_Data_SetAsNumber(FMX_Data* data, const FMX_FixPt* number, int32_t kind, FMX_ErrorRecord* err) {
    if (!beginCall(err)) return 0;
    if (data == nullptr || number == nullptr) {
        fail(err);
        return 0;
    }
    data->value = tessaline::Value::fromNumber(number->value);
    data->value.dataKind = kind;
    return 0;
}

FMX_ErrorCode FM_Data_SetAsTimeStamp(FMX_Data* data, const FMX_DateTime* dt, int32_t kind, FMX_ErrorRecord* err) {
    if (!beginCall(err)) return 0;
    if (data == nullptr || dt == nullptr) {
        fail(err);
        return 0;
    }
    // Starts from a fresh value so that no text or number of an earlier result stays behind.
    data->value = tessaline::Value();
    data->value.kind = tessaline::Value::Kind::TimeStamp;
    data->value.stamp = dt->stamp;
    data->value.dataKind = kind;
    return 0;
}

uint32_t FM_DataVect_Size(const FMX_DataVect* args, FMX_ErrorRecord* err) {
    if (!beginCall(err) || args == nullptr) return 0;
    return static_cast<uint32_t>(args->items.size());
}

const FMX_Text* FM_DataVect_AtAsText(const FMX_DataVect* args, uint32_t index, FMX_ErrorRecord* err) {
    if (!beginCall(err)) return nullptr;
    if (args == nullptr || index >= args->items.size()) {
        fail(err);
        return nullptr;
    }
    // The text form was filled in before the handler was called, so reading an argument as text
    // converts nothing here.
    return &args->items[index].textForm;
}

const FMX_Data* FM_DataVect_At(const FMX_DataVect* args, uint32_t index, FMX_ErrorRecord* err) {
    if (!beginCall(err)) return nullptr;
    if (args == nullptr || index >= args->items.size()) {
        fail(err);
        return nullptr;
    }
    return &args->items[index];
}

} // extern "C"
