// Finding a program by name in the folders of PATH, as a shell would, so that
// every child of the plug-in is started by its full path. Never answers a
// program from the working folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The full path of the executable file `name` in the folders of PATH, in their
// order (a standard list when PATH is unset); nothing when no folder holds one
// or the name holds a "/".
std::optional<std::string> findProgram(std::string_view name);

} // namespace platform
