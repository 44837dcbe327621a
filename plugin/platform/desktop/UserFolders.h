// The user's own folders and name: the home folder and the Desktop, found the
// way a Linux desktop finds them. Only looks; never creates a folder.
#pragma once

#include <string>

namespace platform {

// HOME when it is set and not empty, else the home folder of the password
// database entry of the process's user; "" when neither gives one.
std::string homeFolder();

// USER when it is set to a name that is one path component, else the name of
// the password database entry of the process's effective user; "" when neither
// gives one.
std::string userName();

// XDG_DESKTOP_DIR from the user's user-dirs.dirs ($XDG_CONFIG_HOME, else
// ~/.config) when it names a folder there, else the home folder's "Desktop".
// "" when there is no home folder.
std::string desktopFolder();

} // namespace platform
