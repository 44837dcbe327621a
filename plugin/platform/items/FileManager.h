// The file manager: existence tests and the operations that change the file
// system. Paths are UTF-8 byte strings; failures carry the operating system's
// message for the error.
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
