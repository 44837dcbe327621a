// The host objects behind the opaque FMX_* types, the live-object count, and the
// bookkeeping every host call starts with (call counting and fault injection).
#pragma once

#include "HostValue.h"
#include "TextUnits.h"

#include <fmx/FMXCalls.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct FMX_Text {
    tessaline::TextUnits units;
};
struct FMX_FixPt {
    double value = 0;
    int32_t precision = 16;
};
struct FMX_DateTime {
    tessaline::TimeStamp stamp;
};
struct FMX_Locale {
    int32_t type = 1;
};
struct FMX_QuadChar {
    char chars[4] = {0, 0, 0, 0};
};
// A value of a call: an argument or the result. Its text form is kept beside it so
// that FM_DataVect_AtAsText can hand out a text the host owns.
struct FMX_Data {
    tessaline::Value value;
    FMX_Locale locale;
    FMX_Text textForm;
};
struct FMX_DataVect {
    std::vector<FMX_Data> items;
};
struct FMX_ExprEnv {
    int unused = 0;
};

namespace tessaline::runtime {

// Starts a host call: counts it and, when a fault is due, writes its code into the
// record. Answers whether the call may do its work.
bool beginCall(FMX_ErrorRecord* err);

// Live host objects made through the *_Constructor calls.
void objectMade();
void objectFreed();

} // namespace tessaline::runtime
