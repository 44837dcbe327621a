// Owner, permissions, extended attributes and times of copies.
#include "platform/copy/CopiedAttributes.h"

#include "platform/core/SystemCalls.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// The owner and group of the source where the process may give them; whether
// the new item now has both.
bool keepOwner(int out, const struct stat& st) {
    if (sys::fchown(out, st.st_uid, st.st_gid) == 0) return true;
    sys::fchown(out, static_cast<uid_t>(-1), st.st_gid); // the group alone, as mv does
    return false;
}

bool keepOwnerAt(int folder, const char* name, const struct stat& st) {
    if (sys::fchownat(folder, name, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) == 0) return true;
    sys::fchownat(folder, name, static_cast<uid_t>(-1), st.st_gid, AT_SYMLINK_NOFOLLOW);
    return false;
}

// The source's permission bits. The set-user-ID and set-group-ID bits of a file
// stay only when the new item has the source's owner and group: a copy made by
// someone else (root above all) must not run with the copier's rights.
mode_t keptMode(const struct stat& st, bool ownerKept) {
    const mode_t mode = st.st_mode & 07777;
    if (S_ISDIR(st.st_mode) || (mode & (S_ISUID | S_ISGID)) == 0 || ownerKept) return mode;
    if (st.st_uid == sys::geteuid() && st.st_gid == sys::getegid()) return mode;
    return mode & static_cast<mode_t>(~(S_ISUID | S_ISGID));
}

bool copiedAttribute(std::string_view name, Keeping keeping) {
    if (keeping == Keeping::Move) return true;
    return name.starts_with("user.") || name.starts_with("system.posix_acl_");
}

// Failures that only mean the attribute cannot be had or given here.
bool attributeNotCarried(int code) {
    return code == ENOTSUP || code == EOPNOTSUPP || code == EPERM || code == EACCES || code == ENODATA ||
           code == ERANGE || code == E2BIG || code == EINVAL;
}

// Reads the list or a value into `buffer`, growing it while the item changes.
template <typename Read> ssize_t readGrowing(std::vector<char>& buffer, Read read) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t needed = read(nullptr, 0);
        if (needed <= 0) return needed;
        buffer.resize(static_cast<size_t>(needed));
        const ssize_t got = read(buffer.data(), buffer.size());
        if (got >= 0 || errno != ERANGE) return got;
    }
    errno = ERANGE;
    return -1;
}

int keepExtendedAttributes(int in, int out, Keeping keeping) {
    std::vector<char> list;
    const ssize_t listed = readGrowing(list, [&](char* to, size_t size) { return sys::flistxattr(in, to, size); });
    if (listed < 0) return attributeNotCarried(errno) ? 0 : errno;
    std::vector<char> value;
    for (size_t at = 0; at < static_cast<size_t>(listed);) {
        const std::string name(list.data() + at);
        at += name.size() + 1;
        if (name.empty() || !copiedAttribute(name, keeping)) continue;
        const ssize_t got =
            readGrowing(value, [&](char* to, size_t size) { return sys::fgetxattr(in, name.c_str(), to, size); });
        if (got < 0) {
            if (attributeNotCarried(errno)) continue;
            return errno;
        }
        if (sys::fsetxattr(out, name.c_str(), value.data(), static_cast<size_t>(got), 0) != 0 &&
            !attributeNotCarried(errno)) {
            return errno;
        }
    }
    return 0;
}

} // namespace

Status keepAttributes(int in, int out, const struct stat& st, Keeping keeping) {
    const bool ownerKept = keeping == Keeping::Move && keepOwner(out, st);
    // A file system without permissions (FAT, some FUSE and network ones)
    // refuses the mode: the copy keeps the private mode it was made with.
    if (sys::fchmod(out, keptMode(st, ownerKept)) != 0 && !attributeNotCarried(errno)) return lastFailure();
    // After the permissions: an access list sets the group bits of the mode too.
    if (const int code = keepExtendedAttributes(in, out, keeping); code != 0) return failure(code);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    sys::futimens(out, times);
    return success();
}

void keepAttributesAt(int folder, const char* name, const struct stat& st, Keeping keeping) {
    const bool ownerKept = keeping == Keeping::Move && keepOwnerAt(folder, name, st);
    if (!S_ISLNK(st.st_mode)) sys::fchmodat(folder, name, keptMode(st, ownerKept), 0);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    sys::utimensat(folder, name, times, AT_SYMLINK_NOFOLLOW);
}

} // namespace platform
