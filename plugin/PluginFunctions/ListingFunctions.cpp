// The registered listing functions: subfolders and files of a folder, listed and counted.
#include "PluginFunctions.h"
#include "errors/ResultHelpers.h"

ZORV_FUNCTION(ZORV_GetFolders) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

ZORV_FUNCTION(ZORV_GetFiles) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

ZORV_FUNCTION(ZORV_GetNumSubfolders) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

ZORV_FUNCTION(ZORV_GetNumFiles) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

