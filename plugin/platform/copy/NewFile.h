// A file being written in a folder, before it has its name: unnamed (O_TMPFILE),
// or under a hidden work name where unnamed files are not offered.
#pragma once

#include "platform/core/Descriptor.h"

#include <string>

namespace platform {

struct NewFile {
    Descriptor file;
    std::string hiddenName; // empty while unnamed
};

} // namespace platform
