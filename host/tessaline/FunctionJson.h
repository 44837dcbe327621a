// A registered function as one JSON object, for the --json output of `list`
// (the verb) and of the session's `list` and `describe`.
#pragma once

#include "PluginHost.h"

#include <string>

namespace tessaline {

// type, id, name, prototype, description, min and max; with `registration`
// also the plug-in's id (after type) and the flags (last), as the verb shows them.
std::string functionJson(const FunctionRegistration& f, bool registration);

} // namespace tessaline
