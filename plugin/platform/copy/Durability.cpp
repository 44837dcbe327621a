// fsync and syncfs of folders.
#include "platform/copy/Durability.h"

#include "platform/core/SystemCalls.h"

#include <cerrno>

namespace platform {
namespace {

// The folder opened for reading: a descriptor that only names a path cannot be synced.
Descriptor readable(const Descriptor& folder) {
    return Descriptor(sys::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

} // namespace

Status syncFolder(const Descriptor& folder) {
    const Descriptor open = readable(folder);
    if (!open.isOpen()) return errno == EACCES ? syncFileSystemOf(folder) : lastFailure();
    if (sys::fsync(open.fd()) != 0) return lastFailure();
    return success();
}

Status syncFileSystemOf(const Descriptor& folder) {
    const Descriptor open = readable(folder);
    if (!open.isOpen()) {
        if (errno != EACCES) return lastFailure();
        // A folder that may be written but not read: every file system, then.
        if (sys::sync() != 0) return lastFailure();
        return success();
    }
    if (sys::syncfs(open.fd()) != 0) return lastFailure();
    return success();
}

} // namespace platform
