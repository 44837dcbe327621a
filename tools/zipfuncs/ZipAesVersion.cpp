// Rewriting AE-1 entries as AE-2 in an archive this helper has just made. The
// archive is ours, so anything unexpected is an internal failure, not a
// judgement of someone else's file.
#include "ZipAesVersion.h"

#include "SystemFiles.h"
#include "ZipBytes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace zipfuncs {
namespace {

using namespace zipbytes;

constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
constexpr std::uint16_t kAesExtraId = 0x9901;
constexpr std::uint16_t kAesMethod = 99;
constexpr std::uint16_t kLengthAtEndFlag = 1 << 3;

// Writes the low byte first, whatever the machine's own byte order.
void put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

Outcome unexpected(const std::string& what) {
    return failure(kInternalFailure, "the archive just made cannot be marked AE-2: " + what);
}

// pwrite may write less than asked, so this goes on from where it stopped. The file position is
// not moved.
bool writeAt(int fd, const void* data, std::size_t size, std::uint64_t offset) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t put = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (put <= 0) return false;
        bytes += put;
        size -= static_cast<std::size_t>(put);
        offset += static_cast<std::uint64_t>(put);
    }
    return true;
}

// The AES extra field inside an extra block, or null.
unsigned char* aesField(unsigned char* extra, std::size_t length) {
    std::size_t position = 0;
    // Each field is a 2-byte id, a 2-byte size and then that many bytes. A field that claims to
    // run past the block ends the search with null.
    while (position + 4 <= length) {
        const std::uint16_t id = le16(extra + position);
        const std::uint16_t size = le16(extra + position + 2);
        if (position + 4 + size > length) return nullptr;
        // An AES field holds 7 bytes: version (2), vendor id (2), strength (1) and real method
        // (2). The pointer returned is to the field's own header, so callers find the version at +
        // 4.
        if (id == kAesExtraId && size >= 7) return extra + position;
        position += 4u + size;
    }
    return nullptr;
}

struct CentralDirectory {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// Finds the directory from the end of the file backwards: the 22-byte end record first, then,
// where needed, the Zip64 locator and the Zip64 end record it points to.
Outcome findCentralDirectory(int fd, CentralDirectory& directory) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < 22) return unexpected("it is too short");
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    unsigned char end[22];
    // libarchive writes no archive comment, so the end record closes the file.
    if (!readAt(fd, end, sizeof end, fileSize - 22) || le32(end) != kEndSignature)
        return unexpected("no end record");
    directory.offset = le32(end + 16);
    directory.size = le32(end + 12);
    // A count of exactly 0xffff still fits the end record, and libarchive then
    // writes no Zip64 records: only an overflowed place makes them required.
    const bool placeOverflowed = directory.offset == kFull32 || directory.size == kFull32;
    unsigned char locator[20];
    // The 20-byte locator sits right before the 22-byte end record, hence 42. If only the count is
    // 0xffff and no locator is there, the 32-bit values already read stand.
    const bool located = (placeOverflowed || le16(end + 10) == 0xffff) && fileSize >= 42 &&
                         readAt(fd, locator, sizeof locator, fileSize - 42) && le32(locator) == kZip64LocatorSignature;
    if (placeOverflowed && !located) return unexpected("no Zip64 locator");
    if (located) {
        unsigned char end64[56];
        if (!readAt(fd, end64, sizeof end64, le64(locator + 8)) || le32(end64) != kZip64EndSignature)
            return unexpected("no Zip64 end record");
        // The 64-bit values replace both 32-bit ones, even if only one of them had overflowed.
        directory.size = le64(end64 + 40);
        directory.offset = le64(end64 + 48);
    }
    if (directory.offset + directory.size > fileSize) return unexpected("the central directory lies past the end");
    return succeeded();
}

// Where an entry's local header is, and how much data follows it.
struct EntryPlace {
    std::uint64_t localHeader = 0;
    std::uint64_t compressedSize = 0;
};

// Takes the 32-bit values of the central header and replaces those that read 0xffffffff with their
// 64-bit forms from the Zip64 field, if it has them.
EntryPlace placeOf(const unsigned char* central, unsigned char* extra, std::size_t extraLength) {
    EntryPlace place{le32(central + 42), le32(central + 20)};
    const std::uint32_t uncompressed = le32(central + 24);
    std::size_t position = 0;
    while (position + 4 <= extraLength) {
        const std::uint16_t id = le16(extra + position);
        const std::uint16_t size = le16(extra + position + 2);
        if (id == kZip64ExtraId) {
            // Only the fields that overflowed are present, in this order.
            const unsigned char* field = extra + position + 4;
            const unsigned char* fieldEnd = field + size;
            // The uncompressed size is not needed, but when present it comes first and must be
            // stepped over. If both sizes overflowed and the offset is 1000, the field holds 16
            // bytes: the first 8 are skipped, the next 8 become the compressed size, and the
            // offset stays 1000.
            if (uncompressed == kFull32 && field + 8 <= fieldEnd) field += 8;
            if (place.compressedSize == kFull32 && field + 8 <= fieldEnd) {
                place.compressedSize = le64(field);
                field += 8;
            }
            if (place.localHeader == kFull32 && field + 8 <= fieldEnd) place.localHeader = le64(field);
            break;
        }
        position += 4u + size;
    }
    return place;
}

// Sets the version and clears the CRC in the local header, then clears the CRC in the data
// descriptor if the entry has one. `place` must come from the central directory.
Outcome markLocalEntry(int fd, const EntryPlace& place) {
    unsigned char header[30];
    if (!readAt(fd, header, sizeof header, place.localHeader) || le32(header) != kLocalHeaderSignature)
        return unexpected("a local header is missing");
    // Lengths are read from the local header itself, as its extra block may differ from the
    // central one.
    const std::uint16_t nameLength = le16(header + 26);
    const std::uint16_t extraLength = le16(header + 28);
    std::vector<unsigned char> extra(extraLength);
    if (!readAt(fd, extra.data(), extra.size(), place.localHeader + 30 + nameLength))
        return unexpected("a local header is cut short");
    unsigned char* aes = aesField(extra.data(), extra.size());
    if (aes == nullptr) return unexpected("a local header has no AES field");
    put16(aes + 4, 2);
    put32(header + 14, 0);
    // Both parts go back at the size and place they were read from, so the name between them and
    // the data after them are not touched.
    if (!writeAt(fd, header, sizeof header, place.localHeader) ||
        !writeAt(fd, extra.data(), extra.size(), place.localHeader + 30 + nameLength))
        return failure(writeFailureStatus(errno), "cannot mark the archive AE-2: " + systemMessage(errno));

    // With this flag the CRC and sizes follow the data, and the sizes in the local header need not
    // be filled in; that is why the central directory's compressed size is used to get past the
    // data.
    if (le16(header + 6) & kLengthAtEndFlag) {
        const std::uint64_t descriptor = place.localHeader + 30 + nameLength + extraLength + place.compressedSize;
        unsigned char signature[4];
        if (!readAt(fd, signature, sizeof signature, descriptor)) return unexpected("a data descriptor is missing");
        // The descriptor's signature is optional. With the header at 0, a name of 5 bytes, an
        // extra block of 11 and 100 bytes of data, the descriptor starts at 30 + 5 + 11 + 100 =
        // 146; its CRC is at 150 with a signature and at 146 without.
        const std::uint64_t crcAt = le32(signature) == kDescriptorSignature ? descriptor + 4 : descriptor;
        const unsigned char zero[4] = {0, 0, 0, 0};
        if (!writeAt(fd, zero, sizeof zero, crcAt))
            return failure(writeFailureStatus(errno), "cannot mark the archive AE-2: " + systemMessage(errno));
    }
    return succeeded();
}

} // namespace

// Walks the central directory in memory, patching it there while each local header is patched in
// the file, and writes the directory back last. An archive with no entries to change is not
// written to at all.
Outcome markAesEntriesAe2(int archiveFd) {
    CentralDirectory directory;
    if (auto outcome = findCentralDirectory(archiveFd, directory); outcome.failed()) return outcome;
    std::vector<unsigned char> central(directory.size);
    if (!readAt(archiveFd, central.data(), central.size(), directory.offset))
        return unexpected("the central directory cannot be read");

    bool changed = false;
    std::size_t position = 0;
    // 46 bytes is the fixed part of a central header; name, extra block and comment follow it, and
    // their lengths lead to the next header.
    while (position + 46 <= central.size()) {
        unsigned char* header = central.data() + position;
        if (le32(header) != kCentralHeaderSignature) return unexpected("a central header is malformed");
        const std::size_t nameLength = le16(header + 28);
        const std::size_t extraLength = le16(header + 30);
        const std::size_t commentLength = le16(header + 32);
        const std::size_t headerLength = 46 + nameLength + extraLength + commentLength;
        if (position + headerLength > central.size()) return unexpected("a central header is cut short");
        unsigned char* extra = header + 46 + nameLength;
        if (le16(header + 10) == kAesMethod) {
            unsigned char* aes = aesField(extra, extraLength);
            if (aes == nullptr) return unexpected("an AES entry has no AES field");
            // Entries already at version 2 are left alone, so running this again on a finished
            // archive changes nothing.
            if (le16(aes + 4) != 2) {
                put16(aes + 4, 2);
                // The central CRC is at 16, while the local one is at 14. placeOf() below reads
                // other fields of this header, so clearing it first does no harm.
                put32(header + 16, 0);
                changed = true;
                if (auto outcome = markLocalEntry(archiveFd, placeOf(header, extra, extraLength)); outcome.failed())
                    return outcome;
            }
        }
        position += headerLength;
    }
    // The directory keeps its size, so it is written over the old one and the end records stay
    // correct.
    if (changed && !writeAt(archiveFd, central.data(), central.size(), directory.offset))
        return failure(writeFailureStatus(errno), "cannot mark the archive AE-2: " + systemMessage(errno));
    return succeeded();
}

} // namespace zipfuncs
