// The read, seek and skip callbacks of the zip reader. They never read past
// the size the archive had when it was opened, and change only the flag bits
// they were given.
#include "expand/ZipSource.h"

#include "expand/ArchiveLibrary.h"

#include "platform/core/SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace zipfuncs {
namespace {

constexpr std::size_t kBlock = 1 << 20;
// The UTF-8 name flag is bit 11 (0x0800) of a 16-bit field stored low byte first, so within the
// field's second byte it is 0x08.
constexpr unsigned char kUtf8NameBitOfHighByte = 0x08;

} // namespace

ZipSource::ZipSource(int fd, std::uint64_t fileSize, std::vector<std::uint64_t> clearedFlagBytes)
    : fd_(fd), fileSize_(fileSize), cleared_(std::move(clearedFlagBytes)), buffer_(kBlock) {}

// The callback data and all three callbacks are set before the open call, since opening may
// already read. Each callback gets `this` back as `self`.
int ZipSource::open(archive* reader) {
    libarchive().readSetCallbackData(reader, this);
    libarchive().readSetReadCallback(reader, &ZipSource::read);
    libarchive().readSetSeekCallback(reader, &ZipSource::seek);
    libarchive().readSetSkipCallback(reader, &ZipSource::skip);
    return libarchive().readOpen1(reader);
}

la_ssize_t ZipSource::read(archive* reader, void* self, const void** block) {
    auto& source = *static_cast<ZipSource*>(self);
    *block = source.buffer_.data();
    // Zero means end of file to libarchive. The test also covers a position that seek() left
    // beyond the end, where the subtraction below would wrap around.
    if (source.position_ >= source.fileSize_) return 0;
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(source.buffer_.size(), source.fileSize_ - source.position_));
    // EINTR is a stop request: the only signals with handlers are those.
    const ssize_t got =
        platform::sys::pread(source.fd_, source.buffer_.data(), wanted, static_cast<off_t>(source.position_));
    if (got < 0) {
        libarchive().setError(reader, errno, "cannot read the archive");
        return -1;
    }
    const std::uint64_t start = source.position_;
    const std::uint64_t end = start + static_cast<std::uint64_t>(got);
    // The listed offsets count from the start of the file, so a block read again after a seek is
    // masked again. With start 1000 and 500 bytes got, offset 1200 is changed at buffer_[200],
    // while 1500 waits for the next block.
    for (auto it = std::lower_bound(source.cleared_.begin(), source.cleared_.end(), start);
         it != source.cleared_.end() && *it < end; ++it)
        source.buffer_[*it - start] &= static_cast<unsigned char>(~kUtf8NameBitOfHighByte);
    // Advances by what was read, not by what was wanted, so a short read continues without a gap.
    source.position_ = end;
    return got;
}

la_int64_t ZipSource::seek(archive*, void* self, la_int64_t offset, int whence) {
    auto& source = *static_cast<ZipSource*>(self);
    la_int64_t base = 0;
    // SEEK_SET keeps base 0. In a file of 1000 bytes, SEEK_END with offset -22 gives 978. A target
    // beyond the end is accepted, and read() then reports end of file.
    if (whence == SEEK_CUR) base = static_cast<la_int64_t>(source.position_);
    if (whence == SEEK_END) base = static_cast<la_int64_t>(source.fileSize_);
    const la_int64_t target = base + offset;
    if (target < 0) return ARCHIVE_FATAL;
    source.position_ = static_cast<std::uint64_t>(target);
    return target;
}

la_int64_t ZipSource::skip(archive*, void* self, la_int64_t request) {
    auto& source = *static_cast<ZipSource*>(self);
    if (request <= 0) return 0;
    // Skipping stops at the end of the file: at position 900 of 1000, a request for 300 moves on
    // by 100 and returns 100.
    const std::uint64_t left = source.fileSize_ > source.position_ ? source.fileSize_ - source.position_ : 0;
    const std::uint64_t skipped = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(request));
    source.position_ += skipped;
    return static_cast<la_int64_t>(skipped);
}

} // namespace zipfuncs
