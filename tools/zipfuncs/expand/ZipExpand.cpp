// Expanding zip archives with libarchive. Reading is through the central
// directory (the seekable zip reader), so an archive is judged by its real
// table of contents, not by whatever local headers come first.
#include "expand/ZipExpand.h"

#include "Signals.h"
#include "expand/AesEntryExpansion.h"
#include "expand/ArchiveLibrary.h"
#include "expand/EntryPaths.h"
#include "expand/NativeExpansion.h"
#include "expand/ZipDirectory.h"
#include "expand/ZipSource.h"
#include "support/StagedMerge.h"
#include "support/SystemFiles.h"

#include "platform/core/SystemCalls.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

namespace zipfuncs {
namespace {

namespace sys = platform::sys;

constexpr int kExtractionFlags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                 ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;

struct ArchiveReaderFree {
    void operator()(archive* a) const { libarchive().readFree(a); }
};
struct ArchiveWriterFree {
    void operator()(archive* a) const { libarchive().writeFree(a); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReaderFree>;
using DiskWriter = std::unique_ptr<archive, ArchiveWriterFree>;

bool mentions(const char* message, std::string_view word) {
    if (message == nullptr) return false;
    std::string lower(message);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find(word) != std::string::npos;
}

bool startsLikeZip(int fd) {
    unsigned char signature[4] = {};
    if (!readFullyAt(fd, signature, sizeof signature, 0)) return false;
    return signature[0] == 'P' && signature[1] == 'K' &&
           ((signature[2] == 3 && signature[3] == 4) || (signature[2] == 5 && signature[3] == 6));
}

// Folders made for the destination are removed again if the expansion fails,
// so that a failure leaves nothing behind, not even an empty folder.
class MadeFolders {
public:
    ~MadeFolders() {
        if (kept_) return;
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            for (int attempt = 0; attempt < 3; ++attempt)
                if (sys::unlinkat(AT_FDCWD, it->c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) break;
    }
    Outcome make(const std::string& folder) {
        for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
            const std::string partial = folder.substr(0, slash);
            struct stat info {};
            if (!partial.empty() && sys::lstat(partial.c_str(), &info) != 0 && errno == ENOENT)
                made_.push_back(partial);
            if (slash == std::string::npos) break;
        }
        return makeFolders(folder);
    }
    void keep() { kept_ = true; }

private:
    std::vector<std::string> made_;
    bool kept_ = false;
};

// Entries that are written as something other than a file, a folder or a
// link: devices, named pipes and sockets have no place in an expansion.
// libarchive reads a named pipe's entry as a file, so the archive's own mode
// is asked too.
bool isSpecialType(std::uint32_t type) { return type != 0 && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK; }
bool isSpecial(archive_entry* entry, const DirectoryEntry* known) {
    return isSpecialType(libarchive().entryFiletype(entry)) ||
           (known != nullptr && isSpecialType(known->unixMode & AE_IFMT));
}

class Expansion {
public:
    explicit Expansion(const Request& request)
        : request_(request), archivePath_(request.sourcePath()), withPassword_(request.verb == Verb::UnzipDecrypt) {}

    Outcome run();

private:
    Outcome expandNatively(NativeExpansion& native);
    Outcome openReader(ArchiveReader& reader, std::unique_ptr<ZipSource>& source);
    Outcome readFailure(archive* reader, const std::string& what);
    Outcome writeFailure(archive* writer, const std::string& what);
    Outcome judgeEntries();
    Outcome judgeRoom();
    Outcome writeEntries();
    Outcome copyData(archive* reader, archive* disk, const std::string& shown);
    void prepareEntry(archive_entry* entry, const std::string& rawName) const;
    void reportSkipped() const;
    int wrongPasswordStatus() const { return withPassword_ ? kWrongPasswordForUnzipDecrypt : kPasswordNeeded; }

    const Request& request_;
    std::string archivePath_;
    bool withPassword_;
    FileDescriptor archive_;
    std::uint64_t archiveSize_ = 0;
    ZipDirectory directory_;
    mode_t umask_ = currentUmask();
    mode_t readers_ = 0777;                                     // who may read the archive, and so what it expands into
    std::set<std::string> skipped_;                             // special entries, by their relative path
    unsigned long long neededBytes_ = 0;                        // the declared sizes, in whole blocks
    std::optional<FreeSpace> room_;                             // in the destination
    std::unordered_map<std::uint64_t, AesEntryKeys> entryKeys_; // of WinZip AES entries, by data offset
};

Outcome Expansion::readFailure(archive* reader, const std::string& what) {
    if (stopRequested()) return failure(kInterrupted, "stopped");
    const char* message = libarchive().errorString(reader);
    const std::string reason = what + ": " + (message ? message : "unknown libarchive error");
    if (mentions(message, "passphrase"))
        return failure(wrongPasswordStatus(), withPassword_ ? "wrong password" : "the archive needs a password");
    if (mentions(message, "unsupported")) return failure(kUnsupportedInput, reason);
    switch (libarchive().errorNumber(reader)) {
    case ENOMEM:
        return failure(kInternalFailure, reason);
    case EINTR:
        return failure(kInterrupted, reason);
    case EIO:
    case EACCES:
    case EISDIR:
    case ENOENT:
        return failure(kWriteFailed, reason);
    default:
        return failure(kDamagedInput, reason);
    }
}

Outcome Expansion::writeFailure(archive* writer, const std::string& what) {
    if (stopRequested()) return failure(kInterrupted, "stopped");
    const char* message = libarchive().errorString(writer);
    const std::string reason = what + ": " + (message ? message : "unknown libarchive error");
    // The names were judged before; this is libarchive finding it on disk.
    if (mentions(message, "symlink") || mentions(message, "'..'") || mentions(message, "absolute"))
        return failure(kEntryOutsideDestination, reason);
    return failure(writeFailureStatus(libarchive().errorNumber(writer)), reason);
}

Outcome Expansion::openReader(ArchiveReader& reader, std::unique_ptr<ZipSource>& source) {
    if (auto outcome = loadArchiveLibrary(); outcome.failed()) return outcome;
    reader.reset(libarchive().readNew());
    if (!reader) return failure(kInternalFailure, "libarchive cannot start");
    libarchive().readSupportFormatZipSeekable(reader.get());
    if (withPassword_ && libarchive().readAddPassphrase(reader.get(), request_.password.c_str()) != ARCHIVE_OK)
        return failure(kInternalFailure, "libarchive refuses the password");
    source = std::make_unique<ZipSource>(archive_.get(), archiveSize_, directory_.utf8FlagBytes);
    if (source->open(reader.get()) != ARCHIVE_OK) {
        if (stopRequested()) return failure(kInterrupted, "stopped");
        const int error = libarchive().errorNumber(reader.get());
        if (error == EIO || error == EISDIR)
            return failure(kSourceUnreadable, "cannot read " + archivePath_ + ": " + systemMessage(error));
        // A file that starts like a zip but has no readable central directory
        // is a damaged or truncated archive, not some other kind of file.
        if (startsLikeZip(archive_.get()))
            return failure(kDamagedInput, archivePath_ + " is a damaged or truncated zip archive");
        return failure(kNotOurFormat, archivePath_ + " is not a zip archive");
    }
    return succeeded();
}

// Reads every header once and refuses the archive if any entry would be
// written outside the destination, or two entries would make the same item,
// before anything is written at all.
Outcome Expansion::judgeEntries() {
    ArchiveReader reader;
    std::unique_ptr<ZipSource> source;
    if (auto outcome = openReader(reader, source); outcome.failed()) return outcome;
    const unsigned long long block = room_ ? room_->blockSize : 1;
    std::vector<EntryName> names;
    std::vector<bool> isFolder;
    archive_entry* entry = nullptr;
    for (;;) {
        const int read = libarchive().readNextHeader(reader.get(), &entry);
        if (read == ARCHIVE_EOF) break;
        if (read < ARCHIVE_WARN) return readFailure(reader.get(), "cannot read the archive " + archivePath_);
        const char* name = libarchive().entryPathname(entry);
        if (name == nullptr) return failure(kDamagedInput, "an entry of the archive has no readable name");
        const auto path = relativeEntryPath(name);
        if (!path)
            return failure(kEntryOutsideDestination,
                           std::string("the entry \"") + name + "\" would be written outside the destination");
        EntryName judged{*path, libarchive().entryFiletype(entry) == AE_IFLNK, {}};
        if (const char* target = libarchive().entryHardlink(entry)) {
            const auto linked = relativeEntryPath(target);
            if (!linked || linked->empty())
                return failure(kEntryOutsideDestination,
                               std::string("the entry \"") + name + "\" links to a file outside the destination");
            judged.linkedTo = *linked;
        }
        if (!withPassword_ && libarchive().entryIsEncrypted(entry))
            return failure(kPasswordNeeded, "the archive needs a password");
        if (stopRequested()) return failure(kInterrupted, "stopped");
        if (isSpecial(entry, directory_.find(name)) || (!judged.linkedTo.empty() && skipped_.count(judged.linkedTo))) {
            skipped_.insert(*path);
            continue;
        }
        if (path->empty()) continue; // the archive's "./": the destination itself
        if (libarchive().entryFiletype(entry) != AE_IFDIR && libarchive().entrySizeIsSet(entry)) {
            const auto size = static_cast<unsigned long long>(std::max<la_int64_t>(libarchive().entrySize(entry), 0));
            neededBytes_ = withRoomFor(neededBytes_, size, block);
        }
        isFolder.push_back(libarchive().entryFiletype(entry) == AE_IFDIR);
        names.push_back(std::move(judged));
    }
    if (const auto through = entryThroughLink(names))
        return failure(kEntryOutsideDestination,
                       "the entry \"" + *through + "\" would be written through a link of the archive");
    if (const auto colliding = collidingEntry(names, isFolder))
        return failure(kNamesCollide, "the archive holds the name \"" + *colliding +
                                          "\" twice, or as a file and a folder; nothing has been expanded");
    return succeeded();
}

// The declared sizes must fit in the free space of the destination before a
// byte is written; what the entries really hold is checked as they are written.
Outcome Expansion::judgeRoom() {
    if (!room_ || neededBytes_ <= room_->bytes) return succeeded();
    return failure(kWriteFailed, "the archive's entries need " + std::to_string(neededBytes_) +
                                     " bytes, more than the " + std::to_string(room_->bytes) +
                                     " bytes free in the destination; nothing has been expanded");
}

// Names, modes and times as the archive's own headers give them.
void Expansion::prepareEntry(archive_entry* entry, const std::string& rawName) const {
    const DirectoryEntry* known = directory_.find(rawName);
    const bool folder = libarchive().entryFiletype(entry) == AE_IFDIR;
    if (libarchive().entryFiletype(entry) == 0) libarchive().entrySetFiletype(entry, AE_IFREG);
    // No set-user-ID, set-group-ID or sticky bits from an archive. Entries
    // from systems without Unix modes are as new files and folders are;
    // every item takes its mode less the umask (the merge then narrows what
    // it puts into the destination to those who may read the archive).
    mode_t perm = libarchive().entryPerm(entry) & 0777;
    if (known != nullptr && !known->hasUnixMode) perm = folder ? 0777 : 0666;
    libarchive().entrySetPerm(entry, perm & ~umask_);
    // The NTFS field, or else the extended timestamp read as signed: times
    // before 1970 stay before it. Without either, libarchive's DOS time stands.
    if (known != nullptr && known->modified) {
        const ZipTime accessed = known->accessed.value_or(*known->modified);
        libarchive().entrySetMtime(entry, known->modified->seconds, known->modified->nanoseconds);
        libarchive().entrySetAtime(entry, accessed.seconds, accessed.nanoseconds);
    }
    libarchive().entryUnsetBirthtime(entry);
    libarchive().entryUnsetCtime(entry);
}

void Expansion::reportSkipped() const {
    if (skipped_.empty()) return;
    std::string names;
    std::size_t shown = 0;
    for (const auto& name : skipped_) {
        if (shown == 8) {
            names += ", and " + std::to_string(skipped_.size() - shown) + " more";
            break;
        }
        names += (shown++ == 0 ? "\"" : ", \"") + name + "\"";
    }
    std::fprintf(stderr, "zipfuncs: left out %zu %s that %s devices, named pipes or sockets: %s\n", skipped_.size(),
                 skipped_.size() == 1 ? "entry" : "entries", skipped_.size() == 1 ? "is one of the" : "are",
                 printable(names).c_str());
}

// The data of the entry just read, as libarchive reads it.
Outcome Expansion::copyData(archive* reader, archive* disk, const std::string& shown) {
    for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int got = libarchive().readDataBlock(reader, &block, &size, &offset);
        if (got == ARCHIVE_EOF) return succeeded();
        // A warning here is a bad CRC or a failed HMAC: the data is not what was stored.
        if (got != ARCHIVE_OK) return readFailure(reader, "cannot expand \"" + shown + "\"");
        if (libarchive().writeDataBlock(disk, block, size, offset) != ARCHIVE_OK)
            return writeFailure(disk, "cannot expand \"" + shown + "\"");
        if (stopRequested()) return failure(kInterrupted, "stopped");
    }
}

// Writes every entry below the working folder, which is the staging folder.
Outcome Expansion::writeEntries() {
    ArchiveReader reader;
    std::unique_ptr<ZipSource> source;
    if (auto outcome = openReader(reader, source); outcome.failed()) return outcome;
    DiskWriter disk(libarchive().writeDiskNew());
    if (!disk) return failure(kInternalFailure, "libarchive cannot start");
    libarchive().writeDiskSetOptions(disk.get(), kExtractionFlags);

    archive_entry* entry = nullptr;
    for (;;) {
        const int read = libarchive().readNextHeader(reader.get(), &entry);
        if (read == ARCHIVE_EOF) break;
        if (read < ARCHIVE_WARN) return readFailure(reader.get(), "cannot read the archive " + archivePath_);
        if (stopRequested()) return failure(kInterrupted, "stopped");
        const std::string shown = libarchive().entryPathname(entry) ? libarchive().entryPathname(entry) : "?";
        const auto path = relativeEntryPath(shown);
        if (!path) return failure(kEntryOutsideDestination, "the entry \"" + shown + "\" would be written outside");
        if (path->empty() || skipped_.count(*path)) continue;
        // Never made, whatever the first reading said.
        if (isSpecial(entry, directory_.find(shown))) continue;
        prepareEntry(entry, shown);
        libarchive().entryCopyPathname(entry, path->c_str());
        if (const char* target = libarchive().entryHardlink(entry)) {
            const auto linked = relativeEntryPath(target);
            if (!linked || linked->empty())
                return failure(kEntryOutsideDestination, "the entry \"" + shown + "\" links outside");
            libarchive().entryCopyHardlink(entry, linked->c_str());
        }

        if (libarchive().writeHeader(disk.get(), entry) != ARCHIVE_OK)
            return writeFailure(disk.get(), "cannot expand \"" + shown + "\"");
        const DirectoryEntry* known = directory_.find(shown);
        // WinZip AES data is read here with libcrypto; libarchive then only
        // skips it on its way to the next header.
        if (withPassword_ && known != nullptr && known->aes && readsAesEntry(*known->aes) &&
            libarchive().entryFiletype(entry) == AE_IFREG) {
            archive* diskWriter = disk.get();
            auto write = [&](const void* block, std::size_t size, std::int64_t offset) {
                if (libarchive().writeDataBlock(diskWriter, block, size, offset) != ARCHIVE_OK)
                    return writeFailure(diskWriter, "cannot expand \"" + shown + "\"");
                return succeeded();
            };
            const auto keys = entryKeys_.find(known->aes->dataOffset);
            const AesEntryKeys* derived = keys == entryKeys_.end() ? nullptr : &keys->second;
            if (auto outcome = expandAesEntry(archive_.get(), *known->aes, request_.password, derived,
                                              wrongPasswordStatus(), shown, write);
                outcome.failed())
                return outcome;
        } else if (auto outcome = copyData(reader.get(), disk.get(), shown); outcome.failed()) {
            return outcome;
        }
        if (libarchive().writeFinishEntry(disk.get()) != ARCHIVE_OK)
            return writeFailure(disk.get(), "cannot expand \"" + shown + "\"");
    }
    // Folder modes and times are set here, after everything inside them.
    if (libarchive().writeClose(disk.get()) != ARCHIVE_OK)
        return writeFailure(disk.get(), "cannot finish the expansion");
    return succeeded();
}

// Removes the staging folder on every way out.
class StagingFolder {
public:
    ~StagingFolder() {
        if (!path_.empty()) removeTree(path_);
    }
    Outcome create(const std::string& destination) {
        const std::string folder = destination.back() == '/' ? destination : destination + "/";
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string candidate = folder + workName("");
            if (sys::mkdirat(AT_FDCWD, candidate.c_str(), 0700) == 0) {
                path_ = std::move(candidate);
                return succeeded();
            }
            if (errno != EEXIST) break;
        }
        return failure(kOutputUncreatable, "cannot create a folder in " + destination + ": " + systemMessage(errno));
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Our own reader and writer, for the archives they take. The tests ask for
// libarchive's path with ZIPFUNCS_TEST_EXPANSION=libarchive, and with
// ZIPFUNCS_TEST_EXPANSION=native for our own only (an archive it leaves to
// libarchive then fails the call).
enum class Reader { Either, Ours, Libarchive };
Reader chosenReader() {
    const char* chosen = std::getenv("ZIPFUNCS_TEST_EXPANSION");
    if (chosen == nullptr) return Reader::Either;
    if (std::string_view(chosen) == "libarchive") return Reader::Libarchive;
    return std::string_view(chosen) == "native" ? Reader::Ours : Reader::Either;
}

// The same steps as below, with the entries written by NativeExpansion below
// the staging folder's descriptor.
Outcome Expansion::expandNatively(NativeExpansion& native) {
    neededBytes_ = native.neededBytes();
    if (auto outcome = judgeRoom(); outcome.failed()) return outcome;
    MadeFolders madeFolders;
    if (auto outcome = madeFolders.make(request_.destinationFolder); outcome.failed()) return outcome;
    StagingFolder staging;
    if (auto outcome = staging.create(request_.destinationFolder); outcome.failed()) return outcome;
    {
        FileDescriptor stagingFd(
            sys::openat(AT_FDCWD, staging.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!stagingFd.valid())
            return failure(kOutputUncreatable, "cannot open the staging folder: " + systemMessage(errno));
        if (auto outcome = native.write(stagingFd.get()); outcome.failed()) return outcome;
    }
    Outcome merged = mergeStagedTree(staging.path(), request_.destinationFolder, readers_);
    if (merged.failed()) return merged;
    madeFolders.keep();
    return merged;
}

Outcome Expansion::run() {
    // O_NONBLOCK: a named pipe would otherwise hold the open until a writer came.
    archive_ = FileDescriptor(sys::open(archivePath_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!archive_.valid())
        return failure(kSourceUnreadable, "cannot open " + archivePath_ + ": " + systemMessage(errno));
    struct stat info {};
    if (sys::fstat(archive_.get(), &info) != 0)
        return failure(kSourceUnreadable, "cannot examine " + archivePath_ + ": " + systemMessage(errno));
    if (S_ISDIR(info.st_mode)) return failure(kSourceUnreadable, archivePath_ + " is a folder, not an archive");
    // A named pipe or a device would block the reader or never end.
    if (!S_ISREG(info.st_mode)) return failure(kSourceUnreadable, archivePath_ + " is not a file");
    archiveSize_ = static_cast<std::uint64_t>(info.st_size);
    readers_ = readersOf(info.st_mode);
    room_ = freeSpaceFor(request_.destinationFolder);
    if (const Reader reader = chosenReader(); reader != Reader::Libarchive) {
        NativeExpansion native(NativeSettings{archive_.get(), archiveSize_, withPassword_, &request_.password,
                                              wrongPasswordStatus(), umask_, room_ ? room_->blockSize : 1});
        Outcome judged;
        if (native.judge(judged)) return judged.failed() ? judged : expandNatively(native);
        if (reader == Reader::Ours) return failure(kInternalFailure, "the archive is left to libarchive");
    }
    directory_ = readZipDirectory(archive_.get(), archiveSize_);
    if (auto outcome = judgeEntries(); outcome.failed()) return outcome;
    if (auto outcome = judgeRoom(); outcome.failed()) return outcome;
    if (withPassword_)
        if (auto outcome = deriveEntryKeys(archive_.get(), directory_, request_.password, entryKeys_); outcome.failed())
            return outcome;

    MadeFolders madeFolders;
    if (auto outcome = madeFolders.make(request_.destinationFolder); outcome.failed()) return outcome;
    StagingFolder staging;
    if (auto outcome = staging.create(request_.destinationFolder); outcome.failed()) return outcome;
    // libarchive's secure flags want relative names, resolved from here.
    if (sys::chdir(staging.path().c_str()) != 0)
        return failure(kOutputUncreatable, "cannot enter the staging folder: " + systemMessage(errno));
    Outcome written = writeEntries();
    if (sys::chdir("/") != 0 && !written.failed())
        written = failure(kInternalFailure, "cannot leave the staging folder: " + systemMessage(errno));
    if (written.failed()) return written;
    // Once items start moving into place the move is finished, stop or not:
    // it is renames only, and half a move would be worse than either.
    Outcome merged = mergeStagedTree(staging.path(), request_.destinationFolder, readers_);
    if (merged.failed()) return merged;
    madeFolders.keep();
    reportSkipped();
    return merged;
}

} // namespace

Outcome expandZip(const Request& request) { return Expansion(request).run(); }

} // namespace zipfuncs
