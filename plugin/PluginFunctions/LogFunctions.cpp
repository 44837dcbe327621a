// The registered log functions: switching the diagnostic log and clearing it.
#include "PluginFunctions.h"
#include "errors/ResultHelpers.h"

ZORV_FUNCTION(ZORV_LogSet) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

ZORV_FUNCTION(ZORV_LogClear) {
    (void)functionId;
    (void)env;
    (void)args;
    return notBuiltYet(result);
}

