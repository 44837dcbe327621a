// Checks parsed calls against the loaded plug-in's registrations before any of
// them runs: every function must be registered and every argument count within
// its registered bounds. It never calls a function.
#pragma once

#include "CallScript.h"
#include "PluginHost.h"

#include <vector>

namespace tessaline {

// Throws SyntaxError at the first call that the host would refuse, naming the
// line and the column of its function name.
void checkCalls(const std::vector<ScriptCall>& calls, const PluginHost& host);

} // namespace tessaline
