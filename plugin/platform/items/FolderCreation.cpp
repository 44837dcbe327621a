// Folder creation, parents first.
#include "platform/items/FolderCreation.h"
#include "platform/text/ItemPaths.h"

#include "platform/core/SystemCalls.h"

#include <cerrno>
#include <vector>

namespace platform {
namespace {

bool isFolder(const std::string& path) {
    struct stat st {};
    return sys::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes every missing folder of the path's parents, from the highest missing
// one down; a parent that appears meanwhile is as good as made.
Status ensureParents(const std::string& path) {
    std::vector<std::string> missing;
    for (std::string parent = parentOf(path); parent != "/" && parent != "."; parent = parentOf(parent)) {
        struct stat st {};
        if (sys::stat(parent.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return failure(ENOTDIR);
            break;
        }
        if (errno != ENOENT) return lastFailure();
        missing.push_back(parent);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (sys::mkdir(it->c_str(), 0777) == 0) continue;
        if (errno == EEXIST && isFolder(*it)) continue;
        return lastFailure();
    }
    return success();
}

} // namespace

Status createFolder(const std::string& path, bool withParents) {
    if (namesNoFile(path)) return failure(EINVAL);
    if (sys::mkdir(path.c_str(), 0777) == 0) return success();
    if (errno == EEXIST) return takenTarget();
    if (errno != ENOENT || !withParents) return lastFailure();
    if (Status parentsMade = ensureParents(path); !parentsMade.ok()) return parentsMade;
    if (sys::mkdir(path.c_str(), 0777) == 0) return success();
    return errno == EEXIST ? takenTarget() : lastFailure();
}

} // namespace platform
