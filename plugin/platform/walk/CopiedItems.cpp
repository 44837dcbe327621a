// The record of what a move's copy read.
#include "platform/walk/CopiedItems.h"

#include "platform/core/SystemCalls.h"

#include <algorithm>
#include <initializer_list>

namespace platform {
namespace {

// The forms of a digest, so that no form ever matches another.
enum class Form : uint64_t { File = 1, LinkedFile, Folder };

uint64_t mixed(uint64_t h) {
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
}

uint64_t digest(Form form, std::initializer_list<uint64_t> fields) {
    uint64_t h = mixed(static_cast<uint64_t>(form));
    for (const uint64_t field : fields)
        h = mixed(h ^ field);
    return h;
}

uint64_t u(auto value) { return static_cast<uint64_t>(value); }

// A file (a link, a pipe, ...) exactly as it stands. Its change time goes in
// only while it has one name: removing the other names of a hard-linked file
// (one of them the move's own removal) changes it, so such a file is held by
// its inode, size and modification time alone.
uint64_t fileDigest(const struct stat& st, bool linked) {
    if (linked) {
        return digest(Form::LinkedFile, {u(st.st_dev), u(st.st_ino), u(st.st_mode), u(st.st_size), u(st.st_mtim.tv_sec),
                                         u(st.st_mtim.tv_nsec)});
    }
    return digest(Form::File, {u(st.st_dev), u(st.st_ino), u(st.st_mode), u(st.st_size), u(st.st_mtim.tv_sec),
                               u(st.st_mtim.tv_nsec), u(st.st_ctim.tv_sec), u(st.st_ctim.tv_nsec)});
}

// A folder by its identity and its birth, which the removal that takes its
// entries out leaves as it was (its other times it changes). A folder made
// anew under the name may get the inode number of the one removed, never its
// birth time. Where the file system keeps no birth time, the change time
// stands in: then a folder whose removal was taken up again after a passing
// fault counts as changed, which keeps it, and loses nothing.
Result<uint64_t> folderDigest(int folder) {
    struct statx sx {};
    if (sys::statx(folder, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME | STATX_CTIME, &sx) != 0) {
        return lastFailure();
    }
    const bool born = (sx.stx_mask & STATX_BTIME) != 0;
    const struct statx_timestamp& stamp = born ? sx.stx_btime : sx.stx_ctime;
    return digest(Form::Folder, {u(sx.stx_dev_major), u(sx.stx_dev_minor), u(sx.stx_ino), u(born), u(stamp.tv_sec),
                                 u(stamp.tv_nsec)});
}

} // namespace

void CopiedItems::record(const struct stat& st) {
    const uint64_t d = fileDigest(st, st.st_nlink > 1);
    const std::lock_guard lock(mutex_);
    digests_.push_back(d);
}

Status CopiedItems::recordFolder(int folder) {
    const Result<uint64_t> d = folderDigest(folder);
    if (!d.ok()) return d.status();
    const std::lock_guard lock(mutex_);
    digests_.push_back(*d);
    return success();
}

Status CopiedItems::recordItemAt(const ItemPlace& place) {
    if (!place.folder.isOpen()) return failure(EINVAL);
    struct stat st {};
    if (sys::fstatat(place.folder.fd(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return lastFailure();
    if (!S_ISDIR(st.st_mode)) record(st);
    return success();
}

void CopiedItems::seal() {
    const std::lock_guard lock(mutex_);
    std::sort(digests_.begin(), digests_.end());
    digests_.erase(std::unique(digests_.begin(), digests_.end()), digests_.end());
    digests_.shrink_to_fit();
}

bool CopiedItems::holds(const struct stat& st) const {
    // Recorded while it had other names, it may have lost them since.
    return has(fileDigest(st, false)) || has(fileDigest(st, true));
}

Result<bool> CopiedItems::holdsFolder(int folder) const {
    const Result<uint64_t> d = folderDigest(folder);
    if (!d.ok()) return d.status();
    return has(*d);
}

bool CopiedItems::has(uint64_t digest) const { return std::binary_search(digests_.begin(), digests_.end(), digest); }

} // namespace platform
