// The user's own folders: the home folder and the Desktop, found the way a
// Linux desktop finds them. Only looks; never creates a folder.
#pragma once

#include <string>

namespace platform {

// HOME when it is set and not empty, else the home folder of the password
// database entry of the process's user; "" when neither gives one.
std::string homeFolder();

// XDG_DESKTOP_DIR from the user's user-dirs.dirs ($XDG_CONFIG_HOME, else
// ~/.config) when it names a folder there, else the home folder's "Desktop".
// "" when there is no home folder.
std::string desktopFolder();

} // namespace platform
