// setDateResult: a file-system date handed to the host as a timestamp of the
// local wall-clock time, to the whole second.
#pragma once

#include "platform/items/FileAttributes.h"

#include <fmx/FMXClasses.h>

// Sets the result to the date as kind 5 (timestamp) in the time zone in force at
// the moment of the call; a fraction of a second is dropped, never rounded.
// Answers false, setting nothing, when the date has no place in the calendar.
bool setDateResult(const platform::Instant& date, fmx::Data& result);
