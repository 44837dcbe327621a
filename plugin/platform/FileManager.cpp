// Existence tests of the file manager.
#include "platform/FileManager.h"

#include <sys/stat.h>

namespace platform {

Existence fileExistsIsDirectory(const std::string& path) {
    struct stat st {};
    // The system call stops at a zero byte, so "/a", zero, "b" would be tested as "/a".
    if (path.empty() || path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return {};
    return {true, S_ISDIR(st.st_mode)};
}

bool fileExists(const std::string& path) { return fileExistsIsDirectory(path).exists; }

// A link is not followed, so one whose target is gone still counts here, while stat fails on it
// above.
bool itemExistsAt(const std::string& path) {
    struct stat st {};
    return !path.empty() && path.find('\0') == std::string::npos && ::lstat(path.c_str(), &st) == 0;
}

} // namespace platform
