// Folders and files reached through open descriptors, so that a walk down a
// path can create what is missing without ever changing the process's working
// directory. Every failure is a handle that is not open; nothing is reported.
// Never follows a symbolic link planted by someone else, never opens a log that
// is not the caller's own plain file, and never makes a folder or file that
// others may write.
#pragma once

#include "platform/core/Descriptor.h"

#include <string>
#include <string_view>

namespace platform {

// The root folder "/".
Descriptor openRootFolder();

// An existing folder that may be searched; nothing is created.
Descriptor openFolder(const std::string& path);

// The folder `name` inside `parent`, entered the way a change of working
// directory would enter it (search permission needed). A symbolic link is
// followed only in a folder that no one but the caller and the superuser may
// write, since anyone else who may write there could swap the link at will.
// When it cannot be entered it is created with mode 0755 less the
// file-creation mask (0700 under the mask 077) and entered; a link that stands
// there is never followed for the new folder. Not open when it can be neither
// entered nor created.
Descriptor enterOrCreateFolder(const Descriptor& parent, const std::string& name);

// The file `name` inside `folder`, created (0644 less the mask) when missing.
// Open only when what stands there is a regular file of the caller's with one
// name: a symbolic link, a folder, a fifo, a device, another user's file or a
// file with a second hard link is refused without being read or emptied.
enum class FileOpening {
    ReadAppend, // reading and appending, kept as it is
    Append,     // appending only, kept as it is
    Truncate,   // writing, emptied
};
Descriptor openFileIn(const Descriptor& folder, const std::string& name, FileOpening how);

// The file at `path` opened for appending, created when missing; a path without
// a leading "/" is taken from the root, as the folder walk takes it. Its folders
// are entered as enterOrCreateFolder enters them (none is created) and the file
// is refused as openFileIn refuses it.
Descriptor openPathFromRootForAppend(const std::string& path);

// Writes every byte; false when the file takes fewer.
bool writeAll(const Descriptor& file, std::string_view bytes);

} // namespace platform
