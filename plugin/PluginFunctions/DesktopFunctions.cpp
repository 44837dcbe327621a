// The registered desktop functions: the open panel, opening documents, the host's path.
#include "PluginFunctions.h"
#include "errors/ResultHelpers.h"

ZORV_FUNCTION(ZORV_GetFilePath) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

ZORV_FUNCTION(ZORV_GetFolderPath) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

ZORV_FUNCTION(ZORV_OpenFile) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

ZORV_FUNCTION(ZORV_GetFileMakerPath) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

