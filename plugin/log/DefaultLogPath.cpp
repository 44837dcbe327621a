// Tilde expansion of the log path, as the host's path standardisation does it
// for a path of the current user.
#include "log/DefaultLogPath.h"

#include "platform/desktop/UserFolders.h"

std::string expandingTildeInPath(std::string_view path) {
    if (!path.starts_with('~') || (path.size() > 1 && path[1] != '/')) return std::string(path);
    std::string home = platform::homeFolder();
    if (home.empty()) return std::string(path);
    if (home == "/") home.clear(); // "~/x" of the root user's home is "/x", not "//x"
    return home + std::string(path.substr(1));
}
