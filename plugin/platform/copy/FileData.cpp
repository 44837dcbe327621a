// The data of a file copy.
#include "platform/copy/FileData.h"

#include "platform/core/SystemCalls.h"
#include "platform/process/FileSizeSignal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>

namespace platform {
namespace {

constexpr size_t kRangeChunk = size_t{1} << 30;
constexpr size_t kBufferSize = size_t{1} << 20;
constexpr off_t kToTheEnd = std::numeric_limits<off_t>::max();

bool rangeCopyUnsupported(int code) {
    return code == EXDEV || code == ENOSYS || code == EOPNOTSUPP || code == EINVAL || code == EPERM || code == EBADF;
}

// Plain reads and writes of [from, end), or up to the end of the file. The
// buffer is no larger than the region and is not cleared first: a walk of
// small files on several threads keeps little memory.
int copyByBuffer(int in, int out, off_t from, off_t end) {
    const size_t size = end == kToTheEnd
                            ? kBufferSize
                            : static_cast<size_t>(std::clamp<off_t>(end - from, 1, static_cast<off_t>(kBufferSize)));
    const auto buffer = std::make_unique_for_overwrite<char[]>(size);
    off_t at = from;
    while (at < end) {
        const size_t wanted = static_cast<size_t>(std::min<off_t>(end - at, static_cast<off_t>(size)));
        const ssize_t got = sys::pread(in, buffer.get(), wanted, at);
        if (got == 0) return 0;
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t n =
                sys::pwrite(out, buffer.get() + written, static_cast<size_t>(got - written), at + written);
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            written += n;
        }
        at += got;
    }
    return 0;
}

// The region [from, end) in the kernel; the plain way where the kernel cannot
// (another file system, generated contents that answer "end of file" at once).
int copyRegion(int in, int out, off_t from, off_t end) {
    off_t inAt = from;
    off_t outAt = from;
    while (inAt < end) {
        const size_t wanted = static_cast<size_t>(std::min<off_t>(end - inAt, static_cast<off_t>(kRangeChunk)));
        const ssize_t n = sys::copy_file_range(in, &inAt, out, &outAt, wanted, 0);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 && inAt > from) return 0; // the file shrank meanwhile
        if (n < 0 && !(inAt == from && rangeCopyUnsupported(errno))) return errno;
        return copyByBuffer(in, out, inAt, end);
    }
    return 0;
}

int copyRegions(int in, int out, off_t size) {
    off_t at = 0;
    off_t end = 0; // where the data copied so far ends
    while (at < size) {
        const off_t data = sys::lseek(in, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;                             // nothing but a hole up to the end
            if (at == 0) return copyRegion(in, out, 0, kToTheEnd); // regions not offered here
            return errno;
        }
        off_t hole = sys::lseek(in, data, SEEK_HOLE);
        if (hole < 0) return errno;
        hole = std::min(hole, size);
        if (hole <= data) break;
        if (const int code = copyRegion(in, out, data, hole); code != 0) return code;
        at = end = hole;
    }
    // A hole at the end is made by the size alone.
    if (end < size && sys::ftruncate(out, size) != 0) return errno;
    return 0;
}

// A file system that shares no extents between these two answers so for every
// file: asked once a pair of file systems per thread.
struct CloneRefusal {
    uint64_t from = 0;
    uint64_t to = 0;
    bool known = false;
};
// In the static TLS that the loader keeps for loaded modules (initial-exec):
// dynamic TLS of a bundle that its host loads is what the sanitizer build's
// leak checker misreads (a block reported leaked, a crash at exit).
thread_local CloneRefusal lastRefusal __attribute__((tls_model("initial-exec")));

bool cloneRefusedBefore(uint64_t from, uint64_t to) {
    return lastRefusal.known && lastRefusal.from == from && lastRefusal.to == to;
}

int copyData(int in, int out, const struct stat& source, uint64_t targetDevice) {
    const off_t size = source.st_size;
    if (size == 0) return 0;
    const FileSizeSignalHold hold;
    if (!hold.held()) return errno;
    const auto from = static_cast<uint64_t>(source.st_dev);
    if (!cloneRefusedBefore(from, targetDevice)) {
        if (sys::ficlone(out, in) == 0) return 0;
        if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EXDEV || errno == EINVAL)
            lastRefusal = CloneRefusal{from, targetDevice, true};
    }
    // A file with as many blocks as bytes has no holes: no need to look for them.
    if (static_cast<off_t>(source.st_blocks) * 512 >= size) return copyRegion(in, out, 0, size);
    return copyRegions(in, out, size);
}

} // namespace

Status copyFileData(int in, int out, const struct stat& source, uint64_t targetDevice) {
    const int code = copyData(in, out, source, targetDevice);
    return code == 0 ? success() : failure(code);
}

} // namespace platform
