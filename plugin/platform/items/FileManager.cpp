// Existence tests of the file manager, for paths of any length.
#include "platform/items/FileManager.h"

#include "platform/core/AnyLengthPath.h"
#include "platform/core/SystemCalls.h"

namespace platform {

namespace {

// False stands for every failure alike, a folder that may not be searched as much as a missing
// item; `st` holds an answer only after true.
bool statusOf(const std::string& path, int flags, struct stat& st) {
    if (path.empty()) return false;
    const AnchoredPath anchored(path);
    return anchored.ok() && sys::fstatat(anchored.folder(), anchored.rest(), &st, flags) == 0;
}

} // namespace

// Flags of 0 follow links: a link to a folder answers as a folder, a broken link as nothing there.
Existence fileExistsIsDirectory(const std::string& path) {
    struct stat st {};
    if (!statusOf(path, 0, st)) return {};
    return {true, S_ISDIR(st.st_mode)};
}

bool fileExists(const std::string& path) { return fileExistsIsDirectory(path).exists; }

// Asks about the entry itself, so a broken link counts here though fileExists denies it.
bool itemExistsAt(const std::string& path) {
    struct stat st {};
    return statusOf(path, AT_SYMLINK_NOFOLLOW, st);
}

} // namespace platform
