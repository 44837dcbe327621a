// Existence tests of the file manager. Both follow symbolic links.
#include "platform/FileManager.h"

#include <sys/stat.h>

namespace platform {

Existence fileExistsIsDirectory(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
    return {true, S_ISDIR(st.st_mode)};
}

bool fileExists(const std::string& path) { return fileExistsIsDirectory(path).exists; }

} // namespace platform
