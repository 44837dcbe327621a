// The registered information functions: sizes, dates and existence of files and folders.
#include "PluginFunctions.h"
#include "errors/ResultHelpers.h"

ZORV_FUNCTION(ZORV_GetFileSize) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

ZORV_FUNCTION(ZORV_GetFileCreationDate) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

ZORV_FUNCTION(ZORV_GetFileModificationDate) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

ZORV_FUNCTION(ZORV_GetFileAccessDate) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

ZORV_FUNCTION(ZORV_GetFileExists) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

ZORV_FUNCTION(ZORV_GetFolderSize) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

ZORV_FUNCTION(ZORV_GetFolderCreationDate) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

ZORV_FUNCTION(ZORV_GetFolderModificationDate) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

ZORV_FUNCTION(ZORV_GetFolderAccessDate) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

ZORV_FUNCTION(ZORV_GetFolderExists) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

