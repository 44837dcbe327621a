// Feeding a zip archive to libarchive from a descriptor, with the UTF-8 name
// flag taken off every header on the way in. libarchive converts names that
// carry the flag and composes decomposed characters while it does: without
// the flag it hands the name over as the bytes stored, which is what this
// system keeps as names. Nothing else is changed; data is read as it is.
#pragma once

#include <archive.h>

#include <cstdint>
#include <vector>

namespace zipfuncs {

class ZipSource {
public:
    // `clearedFlagBytes`: file offsets (sorted) of bytes whose 0x08 bit is dropped.
    ZipSource(int fd, std::uint64_t fileSize, std::vector<std::uint64_t> clearedFlagBytes);
    ZipSource(const ZipSource&) = delete;
    ZipSource& operator=(const ZipSource&) = delete;

    // archive_read_open1 with this source's callbacks; the source must outlive the reader.
    int open(archive* reader);

private:
    static la_ssize_t read(archive* reader, void* self, const void** block);
    static la_int64_t seek(archive* reader, void* self, la_int64_t offset, int whence);
    static la_int64_t skip(archive* reader, void* self, la_int64_t request);

    int fd_;
    std::uint64_t fileSize_;
    std::vector<std::uint64_t> cleared_;
    std::uint64_t position_ = 0;
    std::vector<unsigned char> buffer_;
};

} // namespace zipfuncs
