// The registered drive functions: the local volumes and their capacity, free and used space.
#include "PluginFunctions.h"
#include "errors/ResultHelpers.h"

ZORV_FUNCTION(ZORV_GetDrives) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

ZORV_FUNCTION(ZORV_GetDriveSize) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

ZORV_FUNCTION(ZORV_GetDriveSizeFree) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

ZORV_FUNCTION(ZORV_GetDriveSizeUsed) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

