// Writing a zip archive to a descriptor from entries whose data is already
// deflated (and encrypted) by the caller: local headers, data, the central
// directory and the end records, Zip64 where a size or place needs it. It
// judges nothing and compresses nothing; every failure is a false with errno.
#pragma once

#include "zip/ZipTimes.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zipfuncs {

constexpr std::uint16_t kZipStored = 0;
constexpr std::uint16_t kZipDeflated = 8;
// From this size on an entry is written with Zip64 sizes, so that its data
// may end past 4 GiB whatever deflate or encryption add.
constexpr std::uint64_t kZip64EntryFrom = 0xf0000000;

struct ZipEntryHeader {
    std::string name; // a folder's ends in '/'
    mode_t mode = 0;  // type and permission bits
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    ZipTime modified;
    ZipTime accessed;
    std::uint16_t method = kZipStored; // of the data before encryption
    bool aes = false;                  // WinZip AES-256, AE-2
    bool zip64 = false;
    // Known for whole entries, filled in by endEntry() otherwise.
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0; // as stored, encryption included
    std::uint64_t size = 0;
};

class ZipWriter {
public:
    // `holeAfterFirstEntry`, for tests: that many bytes skipped after the
    // first entry, a hole in the file, so that a small archive has the
    // offsets of a large one. Zero in use.
    explicit ZipWriter(int fd, std::uint64_t holeAfterFirstEntry = 0);

    // A whole entry whose header already holds its CRC and sizes.
    bool addEntry(const ZipEntryHeader& header, const unsigned char* data, std::size_t size);
    // An entry written in parts: the header, its data in order, then the end,
    // which puts the CRC and sizes into the header written first.
    bool beginEntry(const ZipEntryHeader& header);
    bool writeData(const unsigned char* data, std::size_t size);
    bool endEntry(std::uint32_t crc, std::uint64_t compressedSize, std::uint64_t size);
    // The central directory and end records; the archive is then complete.
    bool finish();

private:
    struct Written {
        ZipEntryHeader header;
        std::uint64_t offset = 0;
    };
    bool writeLocalHeader(const ZipEntryHeader& header);
    bool append(const void* data, std::size_t size);
    bool flush();
    bool writeAt(const void* data, std::size_t size, std::uint64_t offset);

    int fd_;
    std::uint64_t holeAfterFirstEntry_;
    std::uint64_t position_ = 0; // of the next byte, buffered ones included
    std::vector<unsigned char> buffer_;
    std::vector<Written> entries_;
};

} // namespace zipfuncs
