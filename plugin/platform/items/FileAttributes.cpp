// Item attributes through statx, which is the one call that reports the birth
// time on Linux. Never follows a link except for the access time. Paths of any
// length are reached through their leading folders.
#include "platform/items/FileAttributes.h"

#include "platform/core/AnyLengthPath.h"
#include "platform/core/SystemCalls.h"

#include <cerrno>

namespace platform {

namespace {

Instant instantOf(const struct statx_timestamp& stamp) { return Instant{stamp.tv_sec, stamp.tv_nsec}; }

Instant instantOf(const struct timespec& stamp) { return Instant{stamp.tv_sec, stamp.tv_nsec}; }

// Where statx is refused (an old kernel, a strict seccomp profile) the item still
// has a size and a modification time, only no birth time.
Result<ItemAttributes> attributesFromStatus(const AnchoredPath& item) {
    struct stat st {};
    if (sys::fstatat(item.folder(), item.rest(), &st, AT_SYMLINK_NOFOLLOW) != 0) return lastFailure();
    ItemAttributes out;
    out.size = static_cast<uint64_t>(st.st_size);
    out.modification = instantOf(st.st_mtim);
    return out;
}

} // namespace

Result<ItemAttributes> attributesOfItem(const std::string& path) {
    const AnchoredPath item(path);
    if (!item.ok()) return failure(item.error());
    struct statx sx {};
    constexpr unsigned kWanted = STATX_SIZE | STATX_MTIME | STATX_BTIME;
    if (sys::statx(item.folder(), item.rest(), AT_SYMLINK_NOFOLLOW, kWanted, &sx) != 0) {
        if (errno == ENOSYS || errno == EPERM) return attributesFromStatus(item);
        return lastFailure();
    }
    ItemAttributes out;
    out.size = sx.stx_size;
    out.modification = instantOf(sx.stx_mtime);
    // The mask says what the file system really filled in; a birth time of zero
    // with the bit clear means "not kept", not 1970.
    if ((sx.stx_mask & STATX_BTIME) != 0) out.creation = instantOf(sx.stx_btime);
    return out;
}

std::optional<int64_t> lastAccessSeconds(const std::string& path) {
    const AnchoredPath item(path);
    struct stat st {};
    if (!item.ok() || sys::fstatat(item.folder(), item.rest(), &st, 0) != 0) return std::nullopt;
    return static_cast<int64_t>(st.st_atim.tv_sec);
}

} // namespace platform
