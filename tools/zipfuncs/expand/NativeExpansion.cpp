// The reader of the directory and local headers, the judging readings, and
// the writer of entries below the staging folder. Every length is checked
// against the bytes read before it is used; every system call goes through
// the platform's table.
#include "expand/NativeExpansion.h"

#include "Signals.h"
#include "expand/AesEntryExpansion.h"
#include "expand/DirectoryWindow.h"
#include "expand/EntryPaths.h"
#include "expand/Inflation.h"
#include "expand/NameHashes.h"
#include "expand/ZipDirectory.h"
#include "support/MemoryBudget.h"
#include "support/SystemFiles.h"
#include "support/WorkerPool.h"
#include "zip/ZipBytes.h"

#include "platform/core/SystemCalls.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace zipfuncs {
namespace {

namespace sys = platform::sys;
using namespace zipbytes;

constexpr std::uint64_t kLargestDirectory = 256ull << 20;
// Bits 1 and 2 say how hard the deflater worked; the others are features.
constexpr std::uint16_t kKnownFlags = kEncryptedFlag | 2 | 4 | kDataDescriptorFlag | kUtf8NameFlag;
// Deeper names, and longer components, are left to libarchive: the folders
// of a name are held open while it is written.
constexpr std::size_t kDeepestName = 128;
constexpr std::size_t kLongestComponent = 255;
constexpr std::size_t kLongestLink = 4095;
// More names than this that must be judged by their exact bytes (all of them
// meeting another, in a hostile archive) are judged by libarchive.
constexpr std::size_t kMostExactNames = 1 << 16;
constexpr std::size_t kBlock = 1 << 20;
// An entry that expands to at most this is inflated whole by libdeflate;
// larger ones too while the memory set aside for them allows; the rest are
// streamed through zlib.
constexpr std::uint64_t kAlwaysWhole = 1 << 20;
constexpr std::uint64_t kLargestWhole = 256ull << 20;
// Entries handed to a worker at once (all in one folder), and the batches
// that may wait for a worker: what is in flight stays bounded.
constexpr std::size_t kBatchEntries = 256;
constexpr std::uint64_t kBatchBytes = 4 << 20;       // of data to expand
constexpr std::size_t kBatchHeaderBytes = 256 << 10; // of the headers it holds
// zlib's input and output, a block at a time.
constexpr std::size_t kStreamBlock = 256 << 10;
// Fewer entries and bytes than these are written on the calling thread.
constexpr std::size_t kFewEntries = 64;
constexpr std::uint64_t kFewBytes = 8 << 20;

enum class Kind : unsigned char { File, Folder, Link };

// One central header, as far as the writer needs it.
struct Central {
    std::string_view name; // the stored bytes
    const unsigned char* header = nullptr;
    const unsigned char* extra = nullptr;
    std::size_t extraLength = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t storedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t localOffset = 0;
    Kind kind = Kind::File;
    mode_t perm = 0; // as recorded, before the umask
    std::optional<AesEntryData> aes;
};

struct Place {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t entries = 0;
};

// Up to `size` bytes at `offset`: fewer only at the end of the file; -1 with errno set.
long long readUpTo(int fd, unsigned char* buffer, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = sys::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR && !stopRequested()) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

// The one end record of the file, and the directory it places right before
// itself (or before the Zip64 end record). An archive that could be read
// another way (two end records, a directory that is not where it says, parts
// on other disks, data before the archive) gives none.
std::optional<Place> findDirectory(int fd, std::uint64_t fileSize) {
    if (fileSize < kEndRecordSize) return std::nullopt;
    const std::uint64_t tailSize = std::min<std::uint64_t>(fileSize, kEndRecordSize + kLongestComment);
    std::vector<unsigned char> tail(tailSize);
    const std::uint64_t tailStart = fileSize - tailSize;
    if (!readFullyAt(fd, tail.data(), tail.size(), tailStart)) return std::nullopt;
    std::optional<std::size_t> found;
    for (std::size_t at = 0; at + 4 <= tail.size(); ++at) {
        if (le32(tail.data() + at) != kEndSignature) continue;
        if (found) return std::nullopt;
        found = at;
    }
    if (!found || *found + kEndRecordSize > tail.size()) return std::nullopt;
    const unsigned char* end = tail.data() + *found;
    if (*found + kEndRecordSize + le16(end + 20) != tail.size()) return std::nullopt;
    const std::uint64_t endOffset = tailStart + *found;
    Place place{le32(end + 16), le32(end + 12), le16(end + 10)};
    if (le16(end + 4) != 0 || le16(end + 6) != 0 || le16(end + 8) != le16(end + 10)) return std::nullopt;
    std::uint64_t directoryEnd = endOffset;
    unsigned char locator[20];
    if (endOffset >= sizeof locator && readFullyAt(fd, locator, sizeof locator, endOffset - sizeof locator) &&
        le32(locator) == kZip64LocatorSignature) {
        unsigned char end64[56];
        const std::uint64_t end64Offset = le64(locator + 8);
        if (le32(locator + 4) != 0 || le32(locator + 16) != 1 || end64Offset > endOffset - sizeof locator ||
            endOffset - sizeof locator - end64Offset < sizeof end64 ||
            !readFullyAt(fd, end64, sizeof end64, end64Offset) || le32(end64) != kZip64EndSignature ||
            le64(end64 + 4) != endOffset - sizeof locator - end64Offset - 12 || le32(end64 + 16) != 0 ||
            le32(end64 + 20) != 0 || le64(end64 + 24) != le64(end64 + 32))
            return std::nullopt;
        place = {le64(end64 + 48), le64(end64 + 40), le64(end64 + 32)};
        directoryEnd = end64Offset;
    } else if (place.offset == kFull32 || place.size == kFull32 || place.entries == 0xffff) {
        return std::nullopt;
    }
    if (place.entries == 0 || place.size > kLargestDirectory || place.offset > directoryEnd ||
        directoryEnd - place.offset != place.size)
        return std::nullopt;
    return place;
}

// Reads one whole central header. False: it holds something left to libarchive.
bool readCentral(const unsigned char* header, bool withPassword, Central& entry) {
    entry.header = header;
    entry.flags = le16(header + 8);
    entry.method = le16(header + 10);
    entry.crc = le32(header + 16);
    entry.storedSize = le32(header + 20);
    entry.size = le32(header + 24);
    const std::size_t nameLength = le16(header + 28);
    entry.extraLength = le16(header + 30);
    std::uint64_t disk = le16(header + 34);
    entry.localOffset = le32(header + 42);
    entry.name = std::string_view(reinterpret_cast<const char*>(header + 46), nameLength);
    entry.extra = header + 46 + nameLength;
    if (entry.size == kFull32 || entry.storedSize == kFull32 || entry.localOffset == kFull32 || disk == 0xffff) {
        const auto field = findExtraField(entry.extra, entry.extraLength, kZip64ExtraId);
        if (!field) return false;
        std::size_t at = 0;
        const auto take = [&](std::uint64_t& value) {
            if (at + 8 > field->size) return false;
            value = le64(field->data + at);
            at += 8;
            return true;
        };
        if (entry.size == kFull32 && !take(entry.size)) return false;
        if (entry.storedSize == kFull32 && !take(entry.storedSize)) return false;
        if (entry.localOffset == kFull32 && !take(entry.localOffset)) return false;
        if (disk == 0xffff) {
            if (at + 4 > field->size) return false;
            disk = le32(field->data + at);
        }
    }
    if (disk != 0 || (entry.flags & ~kKnownFlags) != 0) return false;
    if (entry.name.empty() || entry.name.find('\0') != std::string_view::npos ||
        entry.name.find('\\') != std::string_view::npos)
        return false;

    // What the entry is, as its mode (or its trailing slash) says.
    const unsigned char system = header[5];
    const std::uint32_t external = le32(header + 38);
    const bool slash = entry.name.back() == '/';
    if ((system == kUnixSystem || system == kMacOsXSystem) && (external >> 16) != 0) {
        const std::uint32_t mode = external >> 16;
        switch (mode & S_IFMT) {
        case S_IFREG:
            entry.kind = Kind::File;
            break;
        case S_IFDIR:
            entry.kind = Kind::Folder;
            break;
        case S_IFLNK:
            entry.kind = Kind::Link;
            break;
        default:
            return false; // devices, pipes, sockets, no type: libarchive leaves them out
        }
        if (slash != (entry.kind == Kind::Folder)) return false;
        entry.perm = mode & 0777;
    } else {
        if (system == 0 && (external & 0x10) && !slash) return false;
        entry.kind = slash ? Kind::Folder : Kind::File;
        entry.perm = slash ? 0777 : 0666;
    }

    // How its data is kept.
    if (entry.method == kAesMethod) {
        if (!withPassword || !(entry.flags & kEncryptedFlag) || entry.kind == Kind::Folder) return false;
        entry.aes = aesEntryData(header, entry.extra, entry.extraLength);
        if (!entry.aes) return false;
        entry.aes->storedSize = entry.storedSize;
        entry.aes->size = entry.size;
        if (!readsAesEntry(*entry.aes)) return false;
    } else {
        if ((entry.flags & kEncryptedFlag) || (entry.method != 0 && entry.method != 8)) return false;
        if (entry.method == 0 && entry.storedSize != entry.size) return false;
    }
    if (entry.kind == Kind::Folder && (entry.size != 0 || entry.storedSize > 2)) return false;
    if (entry.kind == Kind::Link && (entry.size == 0 || entry.size > kLongestLink)) return false;
    return true;
}

// Each whole central header in its order; `visit` answers false to stop.
// False when the directory does not hold the headers its end record says.
bool forEachCentral(int fd, const Place& directory, const std::function<bool(const unsigned char*)>& visit) {
    DirectoryWindow window(fd, directory.offset, directory.size);
    std::uint64_t position = 0;
    for (std::uint64_t index = 0; index < directory.entries; ++index) {
        const unsigned char* header = window.at(position, 46);
        if (header == nullptr || le32(header) != kCentralHeaderSignature) return false;
        const std::size_t length = 46u + le16(header + 28) + le16(header + 30) + le16(header + 32);
        header = window.at(position, length);
        if (header == nullptr) return false;
        position += length;
        if (!visit(header)) return true;
    }
    return position == directory.size;
}

// The local header of an entry, checked against its central header.
struct Local {
    std::uint64_t dataOffset = 0;
    std::size_t headerLength = 0; // 30, the name and the extra fields
};

// The local header's sizes, from its Zip64 field where they overflowed.
bool localSizes(const unsigned char* local, std::size_t extraLength, std::uint64_t& stored, std::uint64_t& size) {
    size = le32(local + 22);
    stored = le32(local + 18);
    if (size != kFull32 && stored != kFull32) return true;
    const auto field = findExtraField(local + 30 + le16(local + 26), extraLength, kZip64ExtraId);
    if (!field) return false;
    std::size_t at = 0;
    if (size == kFull32) {
        if (at + 8 > field->size) return false;
        size = le64(field->data + at);
        at += 8;
    }
    if (stored == kFull32) {
        if (at + 8 > field->size) return false;
        stored = le64(field->data + at);
    }
    return true;
}

// The data descriptor after an entry's data, which must say what the central
// header says: with or without its signature, with 32- or 64-bit sizes.
bool descriptorAgrees(int fd, const Central& entry, std::uint64_t at, std::uint64_t limit) {
    unsigned char bytes[24];
    const auto got = readUpTo(fd, bytes, std::min<std::uint64_t>(sizeof bytes, limit - at), at);
    if (got < 12) return false;
    const auto length = static_cast<std::size_t>(got);
    for (const std::size_t skip : {std::size_t{4}, std::size_t{0}}) {
        if (skip == 4 && le32(bytes) != 0x08074b50) continue;
        if (skip + 12 <= length && le32(bytes + skip) == entry.crc && le32(bytes + skip + 4) == entry.storedSize &&
            le32(bytes + skip + 8) == entry.size)
            return true;
        if (skip + 20 <= length && le32(bytes + skip) == entry.crc && le64(bytes + skip + 4) == entry.storedSize &&
            le64(bytes + skip + 12) == entry.size)
            return true;
    }
    return false;
}

// Reads and checks the local header of `entry` into `buffer`. False: it does
// not agree with the central header, or its data is not all before the
// directory (left to libarchive when judging, damage when writing).
bool readLocal(int fd, const Central& entry, const Place& directory, std::vector<unsigned char>& buffer, Local& local,
               bool withDescriptor) {
    const std::uint64_t limit = directory.offset;
    if (entry.localOffset > limit || limit - entry.localOffset < 30) return false;
    const std::size_t guess = 30 + entry.name.size() + 256;
    buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(guess, limit - entry.localOffset)));
    if (!readFullyAt(fd, buffer.data(), buffer.size(), entry.localOffset)) return false;
    const unsigned char* header = buffer.data();
    if (le32(header) != kLocalHeaderSignature) return false;
    const std::size_t nameLength = le16(header + 26);
    const std::size_t extraLength = le16(header + 28);
    local.headerLength = 30 + nameLength + extraLength;
    if (local.headerLength > limit - entry.localOffset) return false;
    if (local.headerLength > buffer.size()) {
        buffer.resize(local.headerLength);
        if (!readFullyAt(fd, buffer.data(), buffer.size(), entry.localOffset)) return false;
        header = buffer.data();
    }
    const std::uint16_t flags = le16(header + 6);
    if (le16(header + 8) != entry.method || (flags & kEncryptedFlag) != (entry.flags & kEncryptedFlag) ||
        nameLength != entry.name.size() ||
        !std::equal(entry.name.begin(), entry.name.end(), reinterpret_cast<const char*>(header + 30)))
        return false;
    local.dataOffset = entry.localOffset + local.headerLength;
    if (local.dataOffset > limit || limit - local.dataOffset < entry.storedSize) return false;
    // The local header's flag says whether a descriptor follows the data;
    // its own CRC and sizes are then zero, or the real ones.
    std::uint64_t stored = 0, size = 0;
    if (!localSizes(header, extraLength, stored, size)) return false;
    const std::uint32_t crc = le32(header + 14);
    if (!(flags & kDataDescriptorFlag)) return crc == entry.crc && stored == entry.storedSize && size == entry.size;
    if ((crc != 0 && crc != entry.crc) || (stored != 0 && stored != entry.storedSize) ||
        (size != 0 && size != entry.size))
        return false;
    return !withDescriptor || descriptorAgrees(fd, entry, local.dataOffset + entry.storedSize, limit);
}

// The components of a judged path, each short enough, not too many.
bool fitsTheWriter(std::string_view path) {
    std::size_t components = 0;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash - start > kLongestComponent || ++components > kDeepestName) return false;
        start = slash + 1;
    }
    return true;
}

// A time as utimensat takes it.
timespec timespecOf(const ZipTime& time) {
    timespec asTaken{};
    asTaken.tv_sec = static_cast<time_t>(time.seconds);
    asTaken.tv_nsec = static_cast<long>(time.nanoseconds);
    return asTaken;
}

// The MS-DOS field: local time in two-second steps, as mktime reads it.
ZipTime dosTime(const unsigned char* field) {
    const unsigned time = le16(field);
    const unsigned date = le16(field + 2);
    std::tm parts{};
    parts.tm_year = static_cast<int>((date >> 9) & 0x7f) + 80;
    parts.tm_mon = static_cast<int>((date >> 5) & 0x0f) - 1;
    parts.tm_mday = static_cast<int>(date & 0x1f);
    parts.tm_hour = static_cast<int>((time >> 11) & 0x1f);
    parts.tm_min = static_cast<int>((time >> 5) & 0x3f);
    parts.tm_sec = static_cast<int>((time << 1) & 0x3e);
    parts.tm_isdst = -1;
    return {static_cast<std::int64_t>(std::mktime(&parts)), 0};
}

// The modification and access times of an entry: the NTFS field or the
// extended timestamp, else the local header's MS-DOS field (and the start of
// the run for the access).
void entryTimes(const unsigned char* local, const Central& entry, std::int64_t started, timespec times[2]) {
    std::optional<ZipTime> modified, accessed;
    entryTimesOf(local + 30 + le16(local + 26), le16(local + 28), entry.extra, entry.extraLength, modified, accessed);
    if (modified) {
        times[0] = timespecOf(accessed.value_or(*modified));
        times[1] = timespecOf(*modified);
    } else {
        times[0] = timespecOf(ZipTime{started, 0});
        times[1] = timespecOf(dosTime(local + 10));
    }
}

// The open folders of one path below the staging folder, held while the
// entries of one folder follow each other; they are made where missing.
class FolderCursor {
public:
    explicit FolderCursor(int top) : top_(top) {}

    // The folder `path` ("" for the top), or null with errno set.
    std::shared_ptr<FileDescriptor> open(std::string_view path, bool make, mode_t mode) {
        std::size_t kept = 0;
        while (kept < levels_.size()) {
            const std::size_t end = levels_[kept].first;
            if (end > path.size() || (end < path.size() && path[end] != '/') ||
                std::string_view(path_).substr(0, end) != path.substr(0, end))
                break;
            ++kept;
        }
        levels_.resize(kept);
        path_.assign(path.substr(0, kept == 0 ? 0 : levels_.back().first));
        std::shared_ptr<FileDescriptor> folder = kept == 0 ? nullptr : levels_.back().second;
        for (std::size_t start = path_.empty() ? 0 : path_.size() + 1; start < path.size();) {
            std::size_t slash = path.find('/', start);
            if (slash == std::string_view::npos) slash = path.size();
            const std::string name(path.substr(start, slash - start));
            const int parent = folder ? folder->get() : top_;
            FileDescriptor child(sys::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.valid() && errno == ENOENT && make) {
                if (sys::mkdirat(parent, name.c_str(), mode) != 0 && errno != EEXIST) return nullptr;
                child =
                    FileDescriptor(sys::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            }
            if (!child.valid()) return nullptr;
            folder = std::make_shared<FileDescriptor>(std::move(child));
            levels_.emplace_back(slash, folder);
            path_.assign(path.substr(0, slash));
            start = slash + 1;
        }
        if (!folder) {
            if (!topShared_) {
                topShared_ = std::make_shared<FileDescriptor>(sys::dup(top_));
                if (!topShared_->valid()) {
                    topShared_.reset();
                    return nullptr;
                }
            }
            return topShared_;
        }
        return folder;
    }

private:
    int top_;
    std::string path_;
    std::vector<std::pair<std::size_t, std::shared_ptr<FileDescriptor>>> levels_; // end of each in path_
    std::shared_ptr<FileDescriptor> topShared_;
};

// One entry handed to a worker.
struct Job {
    std::string name;          // in its folder
    std::string shown;         // the archive's name, for messages
    std::string centralHeader; // 46 bytes, the name and the extra fields: read again by the worker
};

struct Batch {
    std::shared_ptr<FileDescriptor> folder;
    std::vector<Job> jobs;
};

struct InflateEnd {
    void operator()(z_stream* stream) const {
        inflateEnd(stream);
        delete stream;
    }
};

} // namespace

struct NativeExpansion::State {
    NativeSettings settings;
    Place directory;
    unsigned long long needed = 0;
    std::size_t files = 0;       // files and links
    std::uint64_t fileBytes = 0; // their declared sizes
    std::int64_t started = 0;    // the run's start, for access times the archive does not give
    std::atomic<bool> failed{false};
    std::atomic<std::uint64_t> wholeRoom{0}; // bytes that whole inflations may still take
};

namespace {

// What a worker holds for the batches it writes: its buffers, reused.
class EntryWriter {
public:
    EntryWriter(NativeExpansion::State& state) : state_(state) {}

    Outcome writeBatch(const Batch& batch) {
        for (const Job& job : batch.jobs) {
            if (state_.failed.load(std::memory_order_relaxed)) return succeeded();
            if (stopRequested()) return failure(kInterrupted, "stopped");
            if (auto outcome = write(batch.folder->get(), job); outcome.failed()) return outcome;
        }
        return succeeded();
    }

private:
    Outcome damaged(const Job& job, const char* what) const {
        return failure(kDamagedInput, "cannot expand \"" + job.shown + "\": " + what);
    }
    Outcome writeFailed(const Job& job) const {
        return failure(writeFailureStatus(errno), "cannot expand \"" + job.shown + "\": " + systemMessage(errno));
    }

    // Hands the expanded bytes on: to the file, or to the link's target.
    Outcome emit(const Job& job, const unsigned char* bytes, std::size_t size) {
        if (size > entry_->size - written_) return damaged(job, "it holds more than its declared size");
        written_ += size;
        crc_ = libdeflate_crc32(crc_, bytes, size);
        if (entry_->kind == Kind::Link) {
            target_.append(reinterpret_cast<const char*>(bytes), size);
            return succeeded();
        }
        if (!writeFully(file_.get(), bytes, size)) return writeFailed(job);
        return succeeded();
    }

    Outcome write(int folder, const Job& job) {
        Central entry;
        if (!readCentral(reinterpret_cast<const unsigned char*>(job.centralHeader.data()), state_.settings.withPassword,
                         entry))
            return damaged(job, "its header changed");
        entry_ = &entry;
        Local local;
        if (!readLocal(state_.settings.archiveFd, entry, state_.directory, head_, local, false))
            return damaged(job, "its local header does not agree with the directory");
        timespec times[2];
        entryTimes(head_.data(), entry, state_.started, times);
        written_ = 0;
        crc_ = 0;
        target_.clear();
        if (entry.kind == Kind::File) {
            const mode_t mode = entry.perm & ~state_.settings.umask & 0777;
            file_ = FileDescriptor(
                sys::openat(folder, job.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
            if (!file_.valid()) return writeFailed(job);
        }
        Outcome expanded = expandData(job, local);
        if (expanded.failed()) return expanded;
        if (written_ != entry.size) return damaged(job, "it holds less than its declared size");
        if (!entry.aes && crc_ != entry.crc) return damaged(job, "its data is damaged (bad CRC)");
        if (entry.kind == Kind::Link) {
            if (target_.find('\0') != std::string::npos) return damaged(job, "its link target holds a NUL");
            if (sys::symlinkat(target_.c_str(), folder, job.name.c_str()) != 0 ||
                sys::utimensat(folder, job.name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
                return writeFailed(job);
            return succeeded();
        }
        if (sys::futimens(file_.get(), times) != 0) return writeFailed(job);
        if (const int error = file_.close(); error != 0) {
            errno = error;
            return writeFailed(job);
        }
        return succeeded();
    }

    Outcome expandData(const Job& job, const Local& local) {
        const Central& entry = *entry_;
        const int fd = state_.settings.archiveFd;
        if (entry.aes) {
            AesEntryData data = *entry.aes;
            data.dataOffset = local.dataOffset;
            const auto write = [&](const void* bytes, std::size_t size, std::int64_t) {
                return emit(job, static_cast<const unsigned char*>(bytes), size);
            };
            return expandAesEntry(fd, data, *state_.settings.password, nullptr, state_.settings.wrongPasswordStatus,
                                  job.shown, write);
        }
        if (entry.method == 0) {
            for (std::uint64_t done = 0; done < entry.storedSize;) {
                const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, entry.storedSize - done));
                input_.resize(size);
                if (!readFullyAt(fd, input_.data(), size, local.dataOffset + done))
                    return damaged(job, "the archive is cut short");
                if (auto outcome = emit(job, input_.data(), size); outcome.failed()) return outcome;
                done += size;
                if (stopRequested()) return failure(kInterrupted, "stopped");
            }
            return succeeded();
        }
        if (inflatesWhole(entry)) return inflateWhole(job, local);
        return inflateStreamed(job, local);
    }

    // Whole by libdeflate: small entries always, large ones while the memory
    // set aside for them lasts.
    bool inflatesWhole(const Central& entry) {
        reserved_ = 0;
        if (entry.size > entry.storedSize * kMostInflation + 64) return false;
        const std::uint64_t need = entry.size + entry.storedSize;
        if (entry.size <= kAlwaysWhole && entry.storedSize <= kAlwaysWhole) return true;
        if (entry.size > kLargestWhole || entry.storedSize > kLargestWhole) return false;
        std::uint64_t room = state_.wholeRoom.load();
        while (room >= need)
            if (state_.wholeRoom.compare_exchange_weak(room, room - need)) {
                reserved_ = need;
                return true;
            }
        return false;
    }

    Outcome inflateWhole(const Job& job, const Local& local) {
        const Central& entry = *entry_;
        struct Release {
            NativeExpansion::State& state;
            std::uint64_t& reserved;
            std::vector<unsigned char>& input;
            std::vector<unsigned char>& output;
            ~Release() {
                if (reserved == 0) return;
                // The memory goes back with the room it was reserved from.
                std::vector<unsigned char>().swap(input);
                std::vector<unsigned char>().swap(output);
                state.wholeRoom += reserved;
                reserved = 0;
            }
        } release{state_, reserved_, input_, output_};
        if (!decompressor_) {
            decompressor_.reset(libdeflate_alloc_decompressor());
            if (!decompressor_) throw std::bad_alloc();
        }
        input_.resize(static_cast<std::size_t>(entry.storedSize));
        output_.resize(static_cast<std::size_t>(entry.size));
        if (!readFullyAt(state_.settings.archiveFd, input_.data(), input_.size(), local.dataOffset))
            return damaged(job, "the archive is cut short");
        std::size_t taken = 0, made = 0;
        const auto result = libdeflate_deflate_decompress_ex(decompressor_.get(), input_.data(), input_.size(),
                                                             output_.data(), output_.size(), &taken, &made);
        if (result == LIBDEFLATE_INSUFFICIENT_SPACE) return damaged(job, "it holds more than its declared size");
        if (result != LIBDEFLATE_SUCCESS) return damaged(job, "its data is damaged");
        return emit(job, output_.data(), made);
    }

    Outcome inflateStreamed(const Job& job, const Local& local) {
        const Central& entry = *entry_;
        std::unique_ptr<z_stream, InflateEnd> stream(new z_stream{});
        if (inflateInit2(stream.get(), -15) != Z_OK) {
            delete stream.release();
            throw std::bad_alloc();
        }
        input_.resize(kStreamBlock);
        output_.resize(kStreamBlock);
        std::uint64_t read = 0;
        for (;;) {
            if (stream->avail_in == 0) {
                if (read == entry.storedSize) return damaged(job, "its data ends too early");
                const auto size =
                    static_cast<std::size_t>(std::min<std::uint64_t>(kStreamBlock, entry.storedSize - read));
                if (!readFullyAt(state_.settings.archiveFd, input_.data(), size, local.dataOffset + read))
                    return damaged(job, "the archive is cut short");
                read += size;
                stream->next_in = input_.data();
                stream->avail_in = static_cast<uInt>(size);
            }
            stream->next_out = output_.data();
            stream->avail_out = static_cast<uInt>(output_.size());
            const int result = inflate(stream.get(), Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                return damaged(job, "its data is damaged");
            const std::size_t made = output_.size() - stream->avail_out;
            if (made > 0)
                if (auto outcome = emit(job, output_.data(), made); outcome.failed()) return outcome;
            if (result == Z_STREAM_END) return succeeded();
            if (result == Z_BUF_ERROR && made == 0 && stream->avail_in != 0) return damaged(job, "its data is damaged");
            if (stopRequested()) return failure(kInterrupted, "stopped");
        }
    }

    NativeExpansion::State& state_;
    std::vector<unsigned char> head_;
    std::vector<unsigned char> input_;
    std::vector<unsigned char> output_;
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor_;
    FileDescriptor file_;
    std::string target_;
    std::uint64_t written_ = 0;
    std::uint32_t crc_ = 0;
    std::uint64_t reserved_ = 0;
    const Central* entry_ = nullptr; // of the job being written
};

std::string_view parentOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view leafOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

NativeExpansion::NativeExpansion(const NativeSettings& settings) : state_(std::make_unique<State>()) {
    state_->settings = settings;
    state_->started = static_cast<std::int64_t>(std::time(nullptr));
}

NativeExpansion::~NativeExpansion() = default;

unsigned long long NativeExpansion::neededBytes() const { return state_->needed; }

bool NativeExpansion::judge(Outcome& judged) {
    State& state = *state_;
    const NativeSettings& settings = state.settings;
    // New folders are made writable for their owner while they fill.
    if (settings.umask & 0700) return false;
    const auto place = findDirectory(settings.archiveFd, settings.archiveSize);
    if (!place) return false;
    state.directory = *place;

    // The first reading: is every entry ours, where does it go, and how much room does it take.
    NameHashes names;
    std::optional<Outcome> refusal;
    bool ours = true;
    std::vector<unsigned char> head;
    constexpr auto kMost = std::numeric_limits<unsigned long long>::max();
    const bool walked = forEachCentral(settings.archiveFd, *place, [&](const unsigned char* header) {
        Central entry;
        Local local;
        if (!readCentral(header, settings.withPassword, entry) ||
            !readLocal(settings.archiveFd, entry, *place, head, local, true))
            return ours = false;
        if (entry.kind == Kind::Folder && !(entry.perm & ~settings.umask & S_IXUSR)) return ours = false;
        const auto path = relativeEntryPath(entry.name);
        if (!path) {
            if (!refusal)
                refusal = failure(kEntryOutsideDestination, "the entry \"" + std::string(entry.name) +
                                                                "\" would be written outside the destination");
            return true;
        }
        if (!fitsTheWriter(*path)) return ours = false;
        if (path->empty()) return true; // the archive's "./": the destination itself
        names.add(*path, entry.kind == Kind::Folder);
        if (entry.kind != Kind::Folder) {
            state.needed = withRoomFor(state.needed, entry.size, settings.block);
            ++state.files;
            state.fileBytes += std::min<std::uint64_t>(entry.size, kMost - state.fileBytes);
        }
        return !stopRequested();
    });
    if (!walked || !ours) return false;
    if (stopRequested()) {
        judged = failure(kInterrupted, "stopped");
        return true;
    }
    if (refusal) {
        judged = *refusal;
        return true;
    }

    // The second reading notes the names that may meet; the third judges
    // those by their exact bytes.
    names.seal();
    const auto eachPath = [&](const std::function<void(const std::string&, const Central&)>& take) {
        return forEachCentral(settings.archiveFd, *place, [&](const unsigned char* header) {
            Central entry;
            if (!readCentral(header, settings.withPassword, entry)) return ours = false;
            const auto path = relativeEntryPath(entry.name);
            if (!path) return ours = false;
            if (!path->empty()) take(*path, entry);
            return true;
        });
    };
    if (!eachPath([&](const std::string& path, const Central&) { names.note(path); }) || !ours) return false;
    const std::size_t noted = names.sealNoted();
    if (noted > kMostExactNames) return false;
    std::vector<EntryName> exact;
    std::vector<bool> isFolder;
    if (noted > 0) {
        if (!eachPath([&](const std::string& path, const Central& entry) {
                if (!names.noted(path) || exact.size() > kMostExactNames) return;
                exact.push_back({path, entry.kind == Kind::Link, {}});
                isFolder.push_back(entry.kind == Kind::Folder);
            }) ||
            !ours || exact.size() > kMostExactNames)
            return false;
    }
    if (const auto through = entryThroughLink(exact)) {
        judged = failure(kEntryOutsideDestination,
                         "the entry \"" + *through + "\" would be written through a link of the archive");
        return true;
    }
    if (const auto colliding = collidingEntry(exact, isFolder)) {
        judged = failure(kNamesCollide, "the archive holds the name \"" + *colliding +
                                            "\" twice, or as a file and a folder; nothing has been expanded");
        return true;
    }
    judged = succeeded();
    return true;
}

Outcome NativeExpansion::write(int stagingFd) {
    State& state = *state_;
    const NativeSettings& settings = state.settings;
    const mode_t folderMode = (0777 & ~settings.umask) | 0700;
    std::optional<Outcome> failed;
    const auto fail = [&](Outcome outcome) {
        if (!failed) failed = std::move(outcome);
        return false;
    };
    const auto changed = [] { return failure(kDamagedInput, "the archive changed while it was expanded"); };

    // The folders first, the archive's own and those its names imply.
    {
        FolderCursor cursor(stagingFd);
        const bool walked = forEachCentral(settings.archiveFd, state.directory, [&](const unsigned char* header) {
            Central entry;
            if (!readCentral(header, settings.withPassword, entry)) return fail(changed());
            const auto path = relativeEntryPath(entry.name);
            if (!path) return fail(changed());
            if (path->empty()) return true;
            if (stopRequested()) return fail(failure(kInterrupted, "stopped"));
            const std::string_view folder = entry.kind == Kind::Folder ? std::string_view(*path) : parentOf(*path);
            if (!cursor.open(folder, true, folderMode))
                return fail(failure(writeFailureStatus(errno),
                                    "cannot make the folder \"" + std::string(folder) + "\": " + systemMessage(errno)));
            return true;
        });
        if (failed) return *failed;
        if (!walked) return changed();
    }

    // Then the files and links, a folder's worth at a time, on the workers
    // when there are enough of them to share.
    {
        const MemoryRoom room = currentMemoryRoom();
        std::uint64_t wholeRoom = 512ull << 20;
        if (room.available) wholeRoom = std::min(wholeRoom, *room.available / 4);
        while (wholeRoom > 0 && !memoryCanBeHad(wholeRoom, room))
            wholeRoom /= 2;
        state.wholeRoom = wholeRoom;
        state.failed = false;

        EntryWriter callerWriter(state);
        // Each task takes a free writer from `idle`, and gives it back.
        std::vector<std::unique_ptr<EntryWriter>> writers;
        std::vector<EntryWriter*> idle;
        std::mutex writersMutex;
        std::deque<std::future<Outcome>> waiting;
        Outcome first = succeeded();
        // Last: its tasks end before what they use goes.
        std::optional<WorkerPool> pool;
        const unsigned processors = std::min(allowedProcessors(), 16u);
        if (processors > 1 && (state.files > kFewEntries || state.fileBytes > kFewBytes)) pool.emplace(processors);
        const auto settle = [&] {
            Outcome outcome = waiting.front().get();
            waiting.pop_front();
            if (outcome.failed() && !first.failed()) {
                first = std::move(outcome);
                state.failed = true;
            }
        };
        const auto hand = [&](Batch batch) {
            if (!pool) {
                Outcome outcome = callerWriter.writeBatch(batch);
                if (outcome.failed() && !first.failed()) first = std::move(outcome);
                return;
            }
            waiting.push_back(pool->submit([&, batch = std::move(batch)] {
                EntryWriter* writer = nullptr;
                {
                    std::lock_guard lock(writersMutex);
                    if (idle.empty()) {
                        writers.push_back(std::make_unique<EntryWriter>(state));
                        idle.push_back(writers.back().get());
                    }
                    writer = idle.back();
                    idle.pop_back();
                }
                Outcome outcome = writer->writeBatch(batch);
                std::lock_guard lock(writersMutex);
                idle.push_back(writer);
                return outcome;
            }));
            while (waiting.size() > 2 * static_cast<std::size_t>(pool->threads()))
                settle();
        };

        FolderCursor cursor(stagingFd);
        Batch batch;
        std::string batchFolder;
        std::uint64_t batchBytes = 0;
        std::size_t headerBytes = 0;
        const bool walked = forEachCentral(settings.archiveFd, state.directory, [&](const unsigned char* header) {
            if (first.failed()) return false;
            Central entry;
            if (!readCentral(header, settings.withPassword, entry)) return fail(changed());
            const auto path = relativeEntryPath(entry.name);
            if (!path) return fail(changed());
            if (path->empty() || entry.kind == Kind::Folder) return true;
            if (stopRequested()) return fail(failure(kInterrupted, "stopped"));
            const std::string_view folder = parentOf(*path);
            if (!batch.jobs.empty() && (folder != batchFolder || batch.jobs.size() == kBatchEntries ||
                                        batchBytes >= kBatchBytes || headerBytes >= kBatchHeaderBytes)) {
                hand(std::move(batch));
                batch = Batch{};
                batchBytes = 0;
                headerBytes = 0;
            }
            if (batch.jobs.empty()) {
                batch.folder = cursor.open(folder, false, 0);
                if (!batch.folder)
                    return fail(failure(writeFailureStatus(errno), "cannot open the folder \"" + std::string(folder) +
                                                                       "\": " + systemMessage(errno)));
                batchFolder.assign(folder);
            }
            const std::size_t length = 46u + le16(header + 28) + le16(header + 30);
            Job& job = batch.jobs.emplace_back();
            job.name.assign(leafOf(*path));
            job.shown.assign(entry.name);
            job.centralHeader.assign(reinterpret_cast<const char*>(header), length);
            batchBytes += entry.storedSize + entry.size;
            headerBytes += length;
            return true;
        });
        if (!batch.jobs.empty() && !failed && walked) hand(std::move(batch));
        while (!waiting.empty())
            settle();
        if (pool) pool->waitUntilIdle();
        if (failed) return *failed;
        if (first.failed()) return first;
        if (!walked) return changed();
    }

    // Last the folders' own modes and times: nothing is made in them after this.
    {
        FolderCursor cursor(stagingFd);
        std::vector<unsigned char> head;
        const bool walked = forEachCentral(settings.archiveFd, state.directory, [&](const unsigned char* header) {
            Central entry;
            if (!readCentral(header, settings.withPassword, entry)) return fail(changed());
            if (entry.kind != Kind::Folder) return true;
            const auto path = relativeEntryPath(entry.name);
            if (!path) return fail(changed());
            if (path->empty()) return true;
            Local local;
            if (!readLocal(settings.archiveFd, entry, state.directory, head, local, false)) return fail(changed());
            timespec times[2];
            entryTimes(head.data(), entry, state.started, times);
            const auto folder = cursor.open(*path, false, 0);
            if (!folder || sys::fchmod(folder->get(), entry.perm & ~settings.umask & 0777) != 0 ||
                sys::futimens(folder->get(), times) != 0)
                return fail(failure(writeFailureStatus(errno), "cannot finish the folder \"" + std::string(entry.name) +
                                                                   "\": " + systemMessage(errno)));
            return true;
        });
        if (failed) return *failed;
        if (!walked) return changed();
    }
    return succeeded();
}

} // namespace zipfuncs
