// Directory listing over getdents64. At most one status call per entry, and none
// where the directory entry's type already tells whether it is a folder. The
// folder is reached however deep it lies.
#include "platform/items/DirectoryListing.h"

#include "platform/core/AnyLengthPath.h"
#include "platform/core/DirectoryStream.h"
#include "platform/core/SystemCalls.h"

#include <cerrno>

namespace platform {

namespace {

bool leadsToFolder(int folder, const FolderEntry& entry) {
    switch (entry.type) {
    case DT_DIR:
        return true;
    case DT_LNK:
    case DT_UNKNOWN: {
        struct stat st {};
        // A broken link or an entry removed since the read is not a folder.
        return sys::fstatat(folder, entry.name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    default:
        return false;
    }
}

int openFolderForReading(const std::string& path) {
    const AnchoredPath anchored(path);
    if (!anchored.ok()) {
        errno = anchored.error();
        return -1;
    }
    return sys::openat(anchored.folder(), anchored.rest(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

Status forEachDirectoryEntry(const std::string& folder, const DirectoryEntryVisitor& visit) {
    const int fd = openFolderForReading(folder);
    if (fd < 0) return lastFailure();
    DirectoryStream stream(fd);
    FolderEntry entry{};
    while (stream.next(entry))
        visit(entry.name, leadsToFolder(fd, entry));
    sys::close(fd);
    if (stream.error() != 0) return failure(stream.error());
    return success();
}

} // namespace platform
