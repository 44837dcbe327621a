// The tree copy, walked level by level in step on both sides.
#include "platform/TreeCopy.h"

#include "platform/EntryCopy.h"
#include "platform/FileSizeSignal.h"
#include "platform/FolderLevels.h"
#include "platform/ItemIdentity.h"
#include "platform/SystemCalls.h"

#include <cerrno>

namespace platform {
namespace {

// Makes the folder `targetName` in `toFolder` for the source folder `name` of
// `fromFolder`, and enters both.
Status enterBoth(FolderLevels& from, FolderLevels& to, int fromFolder, const std::string& name, int toFolder,
                 const std::string& targetName) {
    Descriptor source(sys::openat(fromFolder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!source.isOpen()) return lastFailure();
    struct stat st {};
    if (sys::fstat(source.fd(), &st) != 0) return lastFailure();
    // Writable by us while it fills; the source's permissions are given at the end.
    if (sys::mkdirat(toFolder, targetName.c_str(), 0700) != 0) {
        return errno == EEXIST ? takenTarget() : lastFailure();
    }
    Descriptor target(sys::openat(toFolder, targetName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!target.isOpen()) return lastFailure();
    struct stat made {};
    if (sys::fstat(target.fd(), &made) != 0) return lastFailure();
    if (Status entered = from.enter(std::move(source), st, name, true); !entered.ok()) return entered;
    return to.enter(std::move(target), made, targetName, false);
}

Status copyFolderTree(int fromFolder, const std::string& name, int toFolder, const std::string& targetName,
                      Keeping keeping) {
    // Held once for the whole tree rather than around each file.
    const FileSizeSignalHold hold;
    if (!hold.held()) return lastFailure();
    FolderLevels from;
    FolderLevels to;
    if (Status entered = enterBoth(from, to, fromFolder, name, toFolder, targetName); !entered.ok()) {
        return entered;
    }
    while (true) {
        const ListedEntry* entry = from.nextEntry();
        if (entry == nullptr) {
            // Last, so that the contents' arrival does not change the times.
            if (const int code = keepAttributes(from.fd(), to.fd(), from.status(), keeping); code != 0) {
                return failure(code);
            }
            if (from.depth() == 1) return success();
            if (Status left = from.leave(); !left.ok()) return left;
            if (Status left = to.leave(); !left.ok()) return left;
            continue;
        }
        const ListedEntry current = *entry;
        bool isFolder = false;
        struct stat st {};
        Status copied = copyEntryAt(from.fd(), current.name.c_str(), to.fd(), to.status().st_dev, current.name.c_str(),
                                    current.type, keeping, isFolder, st);
        if (copied.ok() && isFolder) copied = enterBoth(from, to, from.fd(), current.name, to.fd(), current.name);
        if (!copied.ok()) return copied.belowTarget(); // only the top item counts as the target
    }
}

} // namespace

Status copyItemInto(const ItemPlace& source, const Descriptor& folder, const std::string& name, Keeping keeping) {
    if (!source.folder.isOpen() || name.empty() || !folder.isOpen()) return failure(EINVAL);
    const std::string sourceName = entryName(source);
    struct stat folderStatus {};
    if (sys::fstat(folder.fd(), &folderStatus) != 0) return lastFailure();
    bool isFolder = false;
    struct stat st {};
    Status copied = copyEntryAt(source.folder.fd(), sourceName.c_str(), folder.fd(), folderStatus.st_dev, name.c_str(),
                                DT_UNKNOWN, keeping, isFolder, st);
    if (!copied.ok() || !isFolder) return copied;
    // A folder copied into itself would never end. Only where the target lands
    // on disk counts: the walk never follows a link, so a link inside the source
    // that leads out of it is as good a way out as any.
    if (folderIsAtOrAbove(source, folder)) return failure(EINVAL);
    return copyFolderTree(source.folder.fd(), sourceName, folder.fd(), name, keeping);
}

} // namespace platform
