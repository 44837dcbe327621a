// The folder under which volumes are mounted: the environment variable
// TESSALINE_VOLUMES when it names one (with or without a trailing "/"), else
// where Linux desktops mount removable volumes for the user ("/media/USER",
// then "/run/media/USER", the first that is a folder), else "/Volumes/".
// Only looks; never creates a folder.
#pragma once

#include <string>

namespace platform {

// The volume prefix, always ending in exactly one "/".
std::string volumePrefix();

} // namespace platform
