// The globals of the entry point: the kept call record and the start-up flag.
#pragma once

#include <fmx/FMXExtern.h>

#include <cstdint>
#include <string>

// The call record of the most recent entry-point call; set first thing on every call.
extern FMX_ExternCallStruct* gFMX_ExternCallPtr;
// 1 after a successful initialise; never cleared.
extern uint8_t s_initialized;

// The interface version of the kept call record (0 when there is none).
int16_t keptInterfaceVersion();
// The plug-in's own bundle folder, from the kept call record ("" when there is none).
std::string pluginBundlePath();
