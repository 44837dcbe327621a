// The registered folder functions: create, copy, move, rename and delete.
#include "PluginFunctions.h"
#include "errors/ResultHelpers.h"

ZORV_FUNCTION(ZORV_FolderCreate) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

ZORV_FUNCTION(ZORV_FolderCopy) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

ZORV_FUNCTION(ZORV_FolderMove) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

ZORV_FUNCTION(ZORV_FolderRename) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

ZORV_FUNCTION(ZORV_FolderDelete) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

