// Reading the central directory and the local headers of someone else's zip
// archive. Every length is checked against the bytes read before it is used;
// whatever does not add up ends the reading quietly.
#include "expand/ZipDirectory.h"

#include "expand/DirectoryWindow.h"
#include "support/SystemFiles.h"
#include "zip/ZipBytes.h"

#include <algorithm>
#include <vector>

namespace zipfuncs {
namespace {

using namespace zipbytes;

// A directory larger than this is not read here (some millions of entries);
// libarchive still expands such an archive, only without these corrections.
constexpr std::uint64_t kLargestDirectory = 256ull << 20;

struct Place {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The end record nearest the end of the file whose comment runs to the end,
// or failing that the last one found, as readers commonly take it.
std::optional<Place> findDirectory(int fd, std::uint64_t fileSize) {
    if (fileSize < kEndRecordSize) return std::nullopt;
    const std::uint64_t tailSize = std::min<std::uint64_t>(fileSize, kEndRecordSize + kLongestComment);
    std::vector<unsigned char> tail(tailSize);
    const std::uint64_t tailStart = fileSize - tailSize;
    if (!readFullyAt(fd, tail.data(), tail.size(), tailStart)) return std::nullopt;
    std::optional<std::size_t> found;
    for (std::size_t at = tail.size() - kEndRecordSize + 1; at-- > 0;) {
        if (le32(tail.data() + at) != kEndSignature) continue;
        if (!found) found = at;
        if (at + kEndRecordSize + le16(tail.data() + at + 20) == tail.size()) {
            found = at;
            break;
        }
    }
    if (!found) return std::nullopt;
    const unsigned char* end = tail.data() + *found;
    Place directory{le32(end + 16), le32(end + 12)};
    const std::uint64_t endOffset = tailStart + *found;
    unsigned char locator[20];
    if (endOffset >= sizeof locator && readFullyAt(fd, locator, sizeof locator, endOffset - sizeof locator) &&
        le32(locator) == kZip64LocatorSignature) {
        unsigned char end64[56];
        const std::uint64_t end64Offset = le64(locator + 8);
        if (end64Offset <= fileSize - sizeof end64 && readFullyAt(fd, end64, sizeof end64, end64Offset) &&
            le32(end64) == kZip64EndSignature)
            directory = {le64(end64 + 48), le64(end64 + 40)};
    }
    if (directory.offset > fileSize || directory.size > fileSize - directory.offset) return std::nullopt;
    if (directory.size > kLargestDirectory) return std::nullopt;
    return directory;
}

// The Zip64 local header offset of a central header whose 32-bit one overflowed.
std::uint64_t localHeaderOffset(const unsigned char* central, const unsigned char* extra, std::size_t extraLength) {
    const std::uint64_t offset = le32(central + 42);
    if (offset != kFull32) return offset;
    const auto field = findExtraField(extra, extraLength, kZip64ExtraId);
    if (!field) return offset;
    // Only the overflowed fields are there, in this order.
    std::size_t skip = 0;
    if (le32(central + 24) == kFull32) skip += 8;
    if (le32(central + 20) == kFull32) skip += 8;
    return skip + 8 <= field->size ? le64(field->data + skip) : offset;
}

// The sizes of a central header, from its Zip64 field where they overflowed.
void entrySizes(const unsigned char* central, const unsigned char* extra, std::size_t extraLength,
                std::uint64_t& stored, std::uint64_t& size) {
    size = le32(central + 24);
    stored = le32(central + 20);
    const auto field = findExtraField(extra, extraLength, kZip64ExtraId);
    if (!field) return;
    std::size_t at = 0;
    if (size == kFull32 && at + 8 <= field->size) {
        size = le64(field->data + at);
        at += 8;
    }
    if (stored == kFull32 && at + 8 <= field->size) stored = le64(field->data + at);
}

// The WinZip AES field of an entry of method 99.
std::optional<AesEntryData> aesField(const unsigned char* central, const unsigned char* extra,
                                     std::size_t extraLength) {
    if (le16(central + 10) != 99 || !(le16(central + 8) & 1)) return std::nullopt;
    const auto field = findExtraField(extra, extraLength, kAesExtraId, 7);
    if (!field) return std::nullopt;
    AesEntryData data;
    data.version = le16(field->data);
    data.strength = field->data[4];
    data.method = le16(field->data + 5);
    data.crc = le32(central + 16);
    entrySizes(central, extra, extraLength, data.storedSize, data.size);
    return data;
}

std::int64_t signed32(std::uint32_t value) { return static_cast<std::int32_t>(value); }

// The times one header gives, and whether they come from its NTFS field.
struct HeaderTimes {
    std::optional<ZipTime> modified;
    std::optional<ZipTime> accessed;
    bool ntfs = false;
};

// The NTFS field: after 4 reserved bytes, tagged attributes, of which tag 1
// holds the modification, access and creation times.
bool readNtfsTimes(const unsigned char* extra, std::size_t extraLength, HeaderTimes& times) {
    const auto field = findExtraField(extra, extraLength, kNtfsExtraId, 4);
    if (!field) return false;
    for (std::size_t at = 4; at + 4 <= field->size;) {
        const std::uint16_t tag = le16(field->data + at);
        const std::size_t size = le16(field->data + at + 2);
        if (size > field->size - at - 4) return false;
        if (tag == kNtfsTimesTag && size >= 16) {
            times.modified = timeOfFiletime(le64(field->data + at + 4));
            times.accessed = timeOfFiletime(le64(field->data + at + 12));
            return true;
        }
        at += 4 + size;
    }
    return false;
}

// The "UT" field. In a local header the flags say which of modification,
// access and creation follow; a central header holds the modification time
// at most.
void readExtendedTimes(const unsigned char* extra, std::size_t extraLength, bool central, HeaderTimes& times) {
    const auto field = findExtraField(extra, extraLength, kExtendedTimestampId, 1);
    if (!field) return;
    const unsigned char flags = field->data[0];
    std::size_t at = 1;
    if ((flags & 1) && at + 4 <= field->size) {
        times.modified = ZipTime{signed32(le32(field->data + at)), 0};
        at += 4;
    }
    if (!central && (flags & 2) && at + 4 <= field->size) times.accessed = ZipTime{signed32(le32(field->data + at)), 0};
}

// The NTFS field first, then the extended timestamp.
HeaderTimes timesOf(const unsigned char* extra, std::size_t extraLength, bool central) {
    HeaderTimes times;
    times.ntfs = readNtfsTimes(extra, extraLength, times);
    if (!times.ntfs) readExtendedTimes(extra, extraLength, central, times);
    return times;
}

// NTFS times of either header before any extended timestamp; of two alike,
// the local header's, the fuller one, as readers prefer it.
void takeTimes(const HeaderTimes& local, const HeaderTimes& central, DirectoryEntry& entry) {
    const bool centralFirst = central.ntfs && !local.ntfs;
    const HeaderTimes& first = centralFirst ? central : local;
    const HeaderTimes& second = centralFirst ? local : central;
    entry.modified = first.modified ? first.modified : second.modified;
    entry.accessed = first.accessed ? first.accessed : second.accessed;
}

} // namespace

void entryTimesOf(const unsigned char* localExtra, std::size_t localLength, const unsigned char* centralExtra,
                  std::size_t centralLength, std::optional<ZipTime>& modified, std::optional<ZipTime>& accessed) {
    DirectoryEntry entry;
    const HeaderTimes local = localLength > 0 ? timesOf(localExtra, localLength, false) : HeaderTimes{};
    takeTimes(local, timesOf(centralExtra, centralLength, true), entry);
    modified = entry.modified;
    accessed = entry.accessed;
}

std::optional<AesEntryData> aesEntryData(const unsigned char* central, const unsigned char* extra,
                                         std::size_t extraLength) {
    return aesField(central, extra, extraLength);
}

ZipDirectory readZipDirectory(int fd, std::uint64_t fileSize) {
    ZipDirectory result;
    const auto place = findDirectory(fd, fileSize);
    if (!place) return result;
    // The directory is read a window at a time: a directory of a million
    // entries is some 64 MB, none of which is kept once its entry is taken.
    DirectoryWindow window(fd, place->offset, place->size);
    std::vector<unsigned char> localExtra;
    for (std::uint64_t position = 0; position + 46 <= place->size;) {
        const unsigned char* header = window.at(position, 46);
        if (header == nullptr || le32(header) != kCentralHeaderSignature) break;
        const std::size_t nameLength = le16(header + 28);
        const std::size_t extraLength = le16(header + 30);
        const std::size_t commentLength = le16(header + 32);
        const std::size_t headerLength = 46 + nameLength + extraLength + commentLength;
        if (headerLength > place->size - position) break;
        header = window.at(position, headerLength);
        if (header == nullptr) break;
        const unsigned char* extra = header + 46 + nameLength;

        DirectoryEntry entry;
        const unsigned char system = header[5];
        entry.hasUnixMode = (system == kUnixSystem || system == kMacOsXSystem) && (le32(header + 38) >> 16) != 0;
        if (entry.hasUnixMode) entry.unixMode = le32(header + 38) >> 16;
        const HeaderTimes centralTimes = timesOf(extra, extraLength, true);
        HeaderTimes localTimes;
        if (le16(header + 8) & kUtf8NameFlag) result.utf8FlagBytes.push_back(place->offset + position + 9);

        const auto aes = aesField(header, extra, extraLength);
        const std::uint64_t local = localHeaderOffset(header, extra, extraLength);
        unsigned char localHeader[30];
        if (local <= fileSize - sizeof localHeader && readFullyAt(fd, localHeader, sizeof localHeader, local) &&
            le32(localHeader) == kLocalHeaderSignature) {
            if (le16(localHeader + 6) & kUtf8NameFlag) result.utf8FlagBytes.push_back(local + 7);
            localExtra.resize(le16(localHeader + 28));
            const std::uint64_t extraAt = local + sizeof localHeader + le16(localHeader + 26);
            if (aes && aes->storedSize <= fileSize && extraAt + le16(localHeader + 28) <= fileSize - aes->storedSize) {
                entry.aes = aes;
                entry.aes->dataOffset = extraAt + le16(localHeader + 28);
            }
            if (!localExtra.empty() && readFullyAt(fd, localExtra.data(), localExtra.size(), extraAt))
                localTimes = timesOf(localExtra.data(), localExtra.size(), false);
        }
        takeTimes(localTimes, centralTimes, entry);
        result.entries.emplace(std::string(reinterpret_cast<const char*>(header + 46), nameLength), entry);
        position += headerLength;
    }
    std::sort(result.utf8FlagBytes.begin(), result.utf8FlagBytes.end());
    result.utf8FlagBytes.erase(std::unique(result.utf8FlagBytes.begin(), result.utf8FlagBytes.end()),
                               result.utf8FlagBytes.end());
    return result;
}

} // namespace zipfuncs
