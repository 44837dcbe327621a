// The host application's location: on Linux the folder that holds the
// executable of the running process, found through /proc/self/exe.
#pragma once

#include "platform/core/Status.h"

#include <string>

namespace platform {

// Absolute, with no separator at its end ("/" alone for the root).
Result<std::string> hostApplicationFolder();

} // namespace platform
