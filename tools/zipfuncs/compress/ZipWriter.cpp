// The zip format as this helper writes it: names flagged UTF-8 and stored as
// their bytes; the extended timestamp (UT) where every reader reads it alike,
// the NTFS time field (in the central header) for a time it cannot hold, the Unix
// owner (ux) field; the Unix mode in the external attributes; WinZip's AES
// field on encrypted entries, whose CRC field holds 0 (AE-2: the code guards
// the data).
#include "compress/ZipWriter.h"

#include "support/SystemFiles.h"
#include "zip/ZipBytes.h"

#include "platform/core/SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>

namespace zipfuncs {
namespace {

using namespace zipbytes;

constexpr std::size_t kBufferSize = 1 << 20;
constexpr std::uint16_t kUnixMadeBy = 3 << 8;

void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}
void put64(std::string& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}
std::uint32_t clamp32(std::uint64_t v) { return v >= kFull32 ? kFull32 : static_cast<std::uint32_t>(v); }

// The MS-DOS time and date (local time, 1980 to 2107), nearest when outside.
void dosTime(std::int64_t seconds, std::uint16_t& time, std::uint16_t& date) {
    std::tm local{};
    const std::time_t t = static_cast<std::time_t>(seconds);
    const bool known = ::localtime_r(&t, &local) != nullptr; // not for years beyond an int
    if (known ? local.tm_year < 80 : seconds < 0) {
        time = 0;
        date = (1 << 5) | 1;
        return;
    }
    if (!known || local.tm_year > 207) {
        time = (23 << 11) | (59 << 5) | 29;
        date = static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
        return;
    }
    time = static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    date = static_cast<std::uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}

std::uint16_t versionNeeded(const ZipEntryHeader& h) {
    if (h.aes) return 51;
    if (h.zip64) return 45;
    return 20;
}

// The fields after the version needed that local and central headers share:
// flags, method, MS-DOS time and date, and CRC.
void putEntryFields(std::string& out, const ZipEntryHeader& h) {
    std::uint16_t time = 0, date = 0;
    dosTime(h.modified.seconds, time, date);
    put16(out, kUtf8NameFlag | (h.aes ? kEncryptedFlag : 0));
    put16(out, h.aes ? kAesMethod : h.method);
    put16(out, time);
    put16(out, date);
    put32(out, h.aes ? 0 : h.crc);
}

bool needsNtfsTimes(const ZipEntryHeader& h) {
    return !extendedTimestampHolds(h.modified.seconds) || !extendedTimestampHolds(h.accessed.seconds);
}

std::string commonExtras(const ZipEntryHeader& h, bool central) {
    std::string extra;
    // NTFS times: modification, access and creation (which Linux does not
    // keep: the modification time stands in), in the central header only,
    // where 7-Zip takes times from, and only for a time the extended
    // timestamp cannot hold: 36 bytes an entry are some 1 % of an archive of
    // small files. Within that span a time comes back to the whole second,
    // which is all the dates of this system show.
    if (central && needsNtfsTimes(h)) {
        put16(extra, kNtfsExtraId);
        put16(extra, 32);
        put32(extra, 0); // reserved
        put16(extra, kNtfsTimesTag);
        put16(extra, 24);
        put64(extra, filetimeOf(h.modified));
        put64(extra, filetimeOf(h.accessed));
        put64(extra, filetimeOf(h.modified));
    }
    // The extended timestamp only where signed and unsigned readers agree: a
    // reader without NTFS times then falls back to the DOS field, which holds
    // 1980 to 2107, instead of a time wrapped into another century.
    if (extendedTimestampHolds(h.modified.seconds)) {
        const bool withAccess = extendedTimestampHolds(h.accessed.seconds);
        put16(extra, kExtendedTimestampId); // modification (and access in the local header)
        put16(extra, central || !withAccess ? 5 : 9);
        extra += withAccess ? '\x03' : '\x01';
        put32(extra, static_cast<std::uint32_t>(h.modified.seconds));
        if (!central && withAccess) put32(extra, static_cast<std::uint32_t>(h.accessed.seconds));
    }
    put16(extra, 0x7875); // Unix owner ids
    put16(extra, 11);
    extra += '\x01';
    extra += '\x04';
    put32(extra, h.uid);
    extra += '\x04';
    put32(extra, h.gid);
    if (h.aes) {
        put16(extra, kAesExtraId);
        put16(extra, 7);
        put16(extra, 2); // AE-2
        extra += "AE";
        extra += '\x03'; // AES-256
        put16(extra, h.method);
    }
    return extra;
}

} // namespace

ZipWriter::ZipWriter(int fd, std::uint64_t holeAfterFirstEntry) : fd_(fd), holeAfterFirstEntry_(holeAfterFirstEntry) {
    buffer_.reserve(kBufferSize);
}

bool ZipWriter::flush() {
    if (!writeFully(fd_, buffer_.data(), buffer_.size())) return false;
    buffer_.clear();
    return true;
}

bool ZipWriter::append(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    position_ += size;
    if (buffer_.size() + size > kBufferSize && !flush()) return false;
    if (size >= kBufferSize) return writeFully(fd_, bytes, size); // straight through, not copied
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    return true;
}

bool ZipWriter::writeAt(const void* data, std::size_t size, std::uint64_t offset) {
    return flush() && writeFullyAt(fd_, data, size, offset);
}

bool ZipWriter::writeLocalHeader(const ZipEntryHeader& h) {
    if (h.name.size() > 0xffff) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (entries_.size() == 1 && holeAfterFirstEntry_ > 0) {
        if (!flush() || platform::sys::lseek(fd_, static_cast<off_t>(holeAfterFirstEntry_), SEEK_CUR) < 0) return false;
        position_ += holeAfterFirstEntry_;
    }
    entries_.push_back({h, position_});
    std::string extra;
    if (h.zip64) {
        put16(extra, kZip64ExtraId);
        put16(extra, 16);
        put64(extra, h.size);
        put64(extra, h.compressedSize);
    }
    extra += commonExtras(h, false);
    std::string out;
    out.reserve(30 + h.name.size() + extra.size());
    put32(out, kLocalHeaderSignature);
    put16(out, versionNeeded(h));
    putEntryFields(out, h);
    put32(out, h.zip64 ? kFull32 : static_cast<std::uint32_t>(h.compressedSize));
    put32(out, h.zip64 ? kFull32 : static_cast<std::uint32_t>(h.size));
    put16(out, static_cast<std::uint32_t>(h.name.size()));
    put16(out, static_cast<std::uint32_t>(extra.size()));
    out += h.name;
    out += extra;
    return append(out.data(), out.size());
}

bool ZipWriter::addEntry(const ZipEntryHeader& header, const unsigned char* data, std::size_t size) {
    return writeLocalHeader(header) && append(data, size);
}

bool ZipWriter::beginEntry(const ZipEntryHeader& header) { return writeLocalHeader(header); }

bool ZipWriter::writeData(const unsigned char* data, std::size_t size) { return append(data, size); }

bool ZipWriter::endEntry(std::uint32_t crc, std::uint64_t compressedSize, std::uint64_t size) {
    Written& entry = entries_.back();
    ZipEntryHeader& h = entry.header;
    if (!h.zip64 && (compressedSize >= kFull32 || size >= kFull32)) {
        errno = EFBIG; // cannot happen: entries that could grow so far are Zip64 from the start
        return false;
    }
    h.crc = crc;
    h.compressedSize = compressedSize;
    h.size = size;
    std::string fields;
    put32(fields, h.aes ? 0 : crc);
    put32(fields, h.zip64 ? kFull32 : static_cast<std::uint32_t>(compressedSize));
    put32(fields, h.zip64 ? kFull32 : static_cast<std::uint32_t>(size));
    if (!writeAt(fields.data(), fields.size(), entry.offset + 14)) return false;
    if (h.zip64) {
        std::string sizes;
        put64(sizes, size);
        put64(sizes, compressedSize);
        // The Zip64 field comes first in the local extra block, after its 4-byte head.
        if (!writeAt(sizes.data(), sizes.size(), entry.offset + 30 + h.name.size() + 4)) return false;
    }
    return true;
}

bool ZipWriter::finish() {
    const std::uint64_t directoryOffset = position_;
    std::string out;
    for (const Written& entry : entries_) {
        const ZipEntryHeader& h = entry.header;
        std::string zip64;
        if (h.size >= kFull32) put64(zip64, h.size);
        if (h.compressedSize >= kFull32) put64(zip64, h.compressedSize);
        if (entry.offset >= kFull32) put64(zip64, entry.offset);
        std::string extra;
        if (!zip64.empty()) {
            put16(extra, kZip64ExtraId);
            put16(extra, static_cast<std::uint32_t>(zip64.size()));
            extra += zip64;
        }
        extra += commonExtras(h, true);
        const std::uint16_t needed = zip64.empty() ? versionNeeded(h) : std::max<std::uint16_t>(versionNeeded(h), 45);
        put32(out, kCentralHeaderSignature);
        put16(out, kUnixMadeBy | needed);
        put16(out, needed);
        putEntryFields(out, h);
        put32(out, clamp32(h.compressedSize));
        put32(out, clamp32(h.size));
        put16(out, static_cast<std::uint32_t>(h.name.size()));
        put16(out, static_cast<std::uint32_t>(extra.size()));
        put16(out, 0); // comment
        put16(out, 0); // disk
        put16(out, 0); // internal attributes
        put32(out, static_cast<std::uint32_t>(h.mode & 0xffff) << 16 | (S_ISDIR(h.mode) ? 0x10 : 0));
        put32(out, clamp32(entry.offset));
        out += h.name;
        out += extra;
        if (out.size() >= kBufferSize) {
            if (!append(out.data(), out.size())) return false;
            out.clear();
        }
    }
    if (!append(out.data(), out.size())) return false;
    out.clear();
    const std::uint64_t directorySize = position_ - directoryOffset;
    const std::uint64_t count = entries_.size();
    if (count >= 0xffff || directoryOffset >= kFull32 || directorySize >= kFull32) {
        const std::uint64_t end64 = position_;
        put32(out, kZip64EndSignature);
        put64(out, 44);
        put16(out, kUnixMadeBy | 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, count);
        put64(out, count);
        put64(out, directorySize);
        put64(out, directoryOffset);
        put32(out, kZip64LocatorSignature);
        put32(out, 0);
        put64(out, end64);
        put32(out, 1);
    }
    put32(out, kEndSignature);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0xffff)));
    put16(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0xffff)));
    put32(out, clamp32(directorySize));
    put32(out, clamp32(directoryOffset));
    put16(out, 0);
    return append(out.data(), out.size()) && flush();
}

} // namespace zipfuncs
