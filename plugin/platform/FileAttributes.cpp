// Item attributes through statx, which is the one call that reports the birth
// time on Linux. Never follows a link except for the access time.
#include "platform/FileAttributes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

Instant instantOf(const struct statx_timestamp& stamp) { return Instant{stamp.tv_sec, stamp.tv_nsec}; }

Instant instantOf(const struct timespec& stamp) { return Instant{stamp.tv_sec, stamp.tv_nsec}; }

// Where statx is refused (an old kernel, a strict seccomp profile) the item still
// has a size and a modification time, only no birth time.
ItemAttributes attributesFromLstat(const std::string& path) {
    ItemAttributes out;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        out.error = std::strerror(errno);
        return out;
    }
    out.ok = true;
    out.size = static_cast<uint64_t>(st.st_size);
    out.modification = instantOf(st.st_mtim);
    return out;
}

} // namespace

ItemAttributes attributesOfItem(const std::string& path) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_SIZE | STATX_MTIME | STATX_BTIME, &sx) != 0) {
        if (errno == ENOSYS || errno == EPERM) return attributesFromLstat(path);
        ItemAttributes failed;
        failed.error = std::strerror(errno);
        return failed;
    }
    ItemAttributes out;
    out.ok = true;
    out.size = sx.stx_size;
    out.modification = instantOf(sx.stx_mtime);
    // The mask says what the file system really filled in; a birth time of zero
    // with the bit clear means "not kept", not 1970.
    if ((sx.stx_mask & STATX_BTIME) != 0) out.creation = instantOf(sx.stx_btime);
    return out;
}

std::optional<int64_t> lastAccessSeconds(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<int64_t>(st.st_atim.tv_sec);
}

} // namespace platform
