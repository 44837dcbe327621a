// The plug-in's one entry point and its lifecycle: initialise, shut down, get string.
#include "frame/FunctionTable.h"
#include "frame/PluginStrings.h"

#include "errors/zorv_Errors.h"
#include "hostlink/KeptCallRecord.h"

#include <fmx/FMXExtern.h>

#include <cstdint>

// 1 after a successful initialise; never cleared.
uint8_t s_initialized = 0;

namespace {

constexpr int16_t kLowestVersion = 50;
constexpr int16_t kHighestVersion = 255;

// Puts the error object in its cleared state for a fresh start.
void Do_PluginInit() { error = zorv_Errors(); }

void Do_PluginShutdown() {
    if (s_initialized != 1) return;
    UnregisterAllFunctions();
}

void Do_PluginStartup(FMX_ExternCallStruct* record) {
    const int16_t version = record->extnVersion;
    if (version < kLowestVersion || version > kHighestVersion) {
        record->result = kFMXT_InitRefused;
        return;
    }
    for (const FunctionRow& row : functionTable()) {
        RegisterFunction(row.stringId, row.functionId, row.minArgs, row.maxArgs, row.handler);
    }
    Do_PluginInit();
    s_initialized = 1;
    record->result = kFMXT_InitSucceeded;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void FMExternCallProc(FMX_ExternCallStruct* record) {
    gFMX_ExternCallPtr = record;
    switch (record->whichCall) {
    case kFMXT_Init:
        Do_PluginStartup(record);
        break;
    case kFMXT_Shutdown:
        Do_PluginShutdown();
        break;
    case kFMXT_GetString:
        // The host hands the address of its buffer in the result field.
        Do_GetString(record->parm1, static_cast<uint32_t>(record->parm2),
                     static_cast<int32_t>(static_cast<uint32_t>(record->parm3)),
                     reinterpret_cast<char16_t*>(record->result)); // NOLINT(performance-no-int-to-ptr)
        break;
    default:
        break;
    }
}
