// The file manager's existence tests: whether anything stands at a path, and
// whether it is a folder, at any length of path. Paths are UTF-8 byte strings.
// Reads only; the operations that change the file system are those of
// platform/FileOperations.h.
#pragma once

#include <string>

namespace platform {

struct Existence {
    bool exists = false;
    bool isFolder = false; // a folder, or a symbolic link that leads to one
};

// Follows symbolic links: a broken link does not exist. A path with a NUL in it
// names nothing.
Existence fileExistsIsDirectory(const std::string& path);
bool fileExists(const std::string& path);

// Whether anything stands at the path itself, a symbolic link included (broken or not).
bool itemExistsAt(const std::string& path);

} // namespace platform
