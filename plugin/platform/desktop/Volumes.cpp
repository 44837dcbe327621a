// Volumes through libmount (loaded at the first list) and statvfs. Only the status of a mount's source and
// target is looked at before a volume is taken, so a network file system that no
// longer answers cannot hold the list up: those are left out by type first.
#include "platform/desktop/Volumes.h"

#include "platform/core/AnyLengthPath.h"
#include "platform/core/SystemCalls.h"
#include "platform/desktop/MountLibrary.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_set>

namespace platform {

namespace {

struct TableDeleter {
    const MountLibrary* mount;
    void operator()(libmnt_table* table) const { mount->unrefTable(table); }
};
struct IteratorDeleter {
    const MountLibrary* mount;
    void operator()(libmnt_iter* iterator) const { mount->freeIter(iterator); }
};

bool isBlockDevice(const char* path) {
    struct stat st {};
    return path != nullptr && sys::stat(path, &st) == 0 && S_ISBLK(st.st_mode);
}

bool isFolder(const char* path) {
    struct stat st {};
    return sys::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// A file system served by a FUSE program: "fuse" or "fuseblk", with or without
// the program's subtype ("fuse.sshfs").
bool isFuse(const MountLibrary& mount, libmnt_fs* fs) {
    const char* type = mount.fileSystemType(fs);
    if (type == nullptr) return false;
    const std::string_view name(type);
    return name == "fuse" || name == "fuseblk" || name.starts_with("fuse.") || name.starts_with("fuseblk.");
}

// Container runtimes bind single files (/etc/hosts) from the host's disk; those are
// block-device mounts too, but no volume. libmount counts a plain "fuse" mount as a
// pseudo file system, yet a disk driver run by a user (exfat-fuse, ntfs-3g without
// the superuser's "fuseblk") mounts a stick that way: for FUSE the source decides,
// so exFAT and NTFS disks are listed and bindfs or sshfs mounts are not.
bool isLocalVolume(const MountLibrary& mount, libmnt_fs* fs, const char* target) {
    if (std::strcmp(target, "/") == 0) return true;
    if (mount.isNetwork(fs) != 0) return false;
    if (mount.isPseudo(fs) != 0 && !isFuse(mount, fs)) return false;
    return isBlockDevice(mount.sourcePath(fs)) && isFolder(target);
}

std::optional<std::vector<std::string>> volumeMountPathsOf(const char* mountTable) {
    const MountLibrary* mount = mountLibrary();
    if (mount == nullptr) return std::nullopt;
    std::unique_ptr<libmnt_table, TableDeleter> table(mount->newTable(), TableDeleter{mount});
    if (!table) return std::nullopt;
    const int parsed =
        mountTable == nullptr ? mount->parseMtab(table.get(), nullptr) : mount->parseFile(table.get(), mountTable);
    if (parsed != 0) return std::nullopt;
    std::unique_ptr<libmnt_iter, IteratorDeleter> iterator(mount->newIter(MNT_ITER_FORWARD), IteratorDeleter{mount});
    if (!iterator) return std::nullopt;

    std::vector<std::string> paths;
    std::unordered_set<std::string> seen;
    libmnt_fs* fs = nullptr;
    while (mount->nextFs(table.get(), iterator.get(), &fs) == 0) {
        const char* target = mount->target(fs);
        if (target == nullptr || !isLocalVolume(*mount, fs, target)) continue;
        if (seen.insert(target).second) paths.emplace_back(target);
    }
    return paths;
}

} // namespace

std::optional<std::vector<std::string>> localVolumeMountPaths() { return volumeMountPathsOf(nullptr); }

std::optional<std::vector<std::string>> localVolumeMountPathsIn(const std::string& mountTable) {
    return volumeMountPathsOf(mountTable.c_str());
}

namespace {

// statvfs of the item; a path too long for one call through its leading folders.
int measureFileSystem(const std::string& path, struct statvfs& vfs) {
    const AnchoredPath anchored(path);
    if (!anchored.ok()) {
        errno = anchored.error();
        return -1;
    }
    if (anchored.folder() == AT_FDCWD) return sys::statvfs(anchored.rest(), &vfs);
    // Opened without being read, which needs no permission on the item itself.
    const int item = sys::openat(anchored.folder(), anchored.rest(), O_PATH | O_CLOEXEC);
    if (item < 0) return -1;
    const int measured = sys::fstatvfs(item, &vfs);
    const int measureError = errno;
    sys::close(item);
    errno = measureError;
    return measured;
}

} // namespace

Result<FileSystemCapacity> fileSystemCapacity(const std::string& path) {
    struct statvfs vfs {};
    if (measureFileSystem(path, vfs) != 0) return lastFailure();
    const uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    return FileSystemCapacity{uint64_t{vfs.f_blocks} * unit, uint64_t{vfs.f_bavail} * unit};
}

} // namespace platform
