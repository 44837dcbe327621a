// Making a folder, with every missing folder above it when asked, with the
// default permissions (0777 less the file-creation mask). The folder itself
// must not exist yet: one that appears meanwhile is never taken as made.
#pragma once

#include "platform/core/Status.h"

#include <string>

namespace platform {

Status createFolder(const std::string& path, bool withParents);

} // namespace platform
