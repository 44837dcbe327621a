// The kept call record: the host's record of the most recent entry-point call,
// read after that call has returned for the host's interface version and the
// plug-in's own bundle. The entry point sets it; everything else only reads it.
#pragma once

#include <fmx/FMXExtern.h>

#include <cstdint>
#include <string>

// The call record of the most recent entry-point call; set first thing on every call.
extern FMX_ExternCallStruct* gFMX_ExternCallPtr;

// The interface version of the kept call record (0 when there is none).
int16_t keptInterfaceVersion();
// The plug-in's own bundle folder, from the kept call record ("" when there is none).
std::string pluginBundlePath();
