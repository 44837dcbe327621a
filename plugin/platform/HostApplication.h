// The host application's location: on Linux the folder that holds the
// executable of the running process, found through /proc/self/exe.
#pragma once

#include <string>

namespace platform {

struct HostApplicationFolder {
    bool ok = false;
    std::string path;        // absolute, with no separator at its end ("/" alone for the root)
    std::string description; // the system's description when it cannot be found
};

HostApplicationFolder hostApplicationFolder();

} // namespace platform
