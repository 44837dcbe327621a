// getdents64 fills the buffer with records of the kernel's own layout, which is
// glibc's struct dirent64 on Linux.
#include "platform/core/DirectoryStream.h"

#include "platform/core/SystemCalls.h"

#include <cerrno>
#include <cstddef>

namespace platform {

namespace {

// As large as glibc's readdir buffer: one read takes about a thousand entries.
constexpr size_t kBufferSize = size_t{32} * 1024;

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace

DirectoryStream::DirectoryStream(int folder) : folder_(folder), buffer_(new char[kBufferSize]) {}

bool DirectoryStream::next(FolderEntry& entry) {
    for (;;) {
        if (offset_ >= filled_) {
            if (ended_) return false;
            const ssize_t got = sys::getdents64(folder_, buffer_.get(), kBufferSize);
            if (got <= 0) {
                if (got < 0) error_ = errno;
                ended_ = true;
                return false;
            }
            filled_ = got;
            offset_ = 0;
        }
        const auto* record = reinterpret_cast<const struct dirent64*>(buffer_.get() + offset_);
        offset_ += record->d_reclen;
        if (isDotOrDotDot(record->d_name)) continue;
        entry = FolderEntry{record->d_name, record->d_type};
        return true;
    }
}

} // namespace platform
