// Folders and files reached through open descriptors, so that a walk down a
// path can create what is missing without ever changing the process's working
// directory. Every failure is a handle that is not open; nothing is reported.
#pragma once

#include "platform/Descriptor.h"

#include <string>
#include <string_view>

namespace platform {

// The root folder "/".
Descriptor openRootFolder();

// An existing folder that may be searched; nothing is created.
Descriptor openFolder(const std::string& path);

// The folder `name` inside `parent`, entered the way a change of working
// directory would enter it (search permission needed). When it cannot be
// entered it is created with mode 0777 less the file-creation mask and entered.
// Not open when it can be neither entered nor created.
Descriptor enterOrCreateFolder(const Descriptor& parent, const std::string& name);

// The file `name` inside `folder`, created (0666 less the mask) when missing.
enum class FileOpening {
    ReadAppend, // reading and appending, kept as it is
    Truncate,   // writing, emptied
};
Descriptor openFileIn(const Descriptor& folder, const std::string& name, FileOpening how);

// The file at `path` opened for appending, created when missing; a path without
// a leading "/" is taken from the root, as the folder walk takes it.
Descriptor openPathFromRootForAppend(const std::string& path);

// Writes every byte; false when the file takes fewer.
bool writeAll(const Descriptor& file, std::string_view bytes);

} // namespace platform
