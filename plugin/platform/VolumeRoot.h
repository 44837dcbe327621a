// The folder under which volumes are mounted: "/Volumes/" unless the environment
// variable TESSALINE_VOLUMES names another (with or without a trailing "/").
#pragma once

#include <string>

namespace platform {

// The volume prefix, always ending in exactly one "/".
std::string volumePrefix();

} // namespace platform
