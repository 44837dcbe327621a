// Making zip archives with libarchive. The archive is written under a temporary
// name beside its final one and never takes itself in: the walk skips the
// temporary file and any older archive of the same name inside the tree.
#include "ZipCompress.h"

#include "Compressibility.h"
#include "Signals.h"
#include "SystemFiles.h"
#include "ZipAesVersion.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace zipfuncs {
namespace {

constexpr std::size_t kReadBlock = 1 << 20;

struct ArchiveWriterFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using ArchiveWriter = std::unique_ptr<archive, ArchiveWriterFree>;
using Entry = std::unique_ptr<archive_entry, EntryFree>;

class TreeWriter {
public:
    TreeWriter(archive* writer, std::vector<FileIdentity> skipped) : writer_(writer), skipped_(std::move(skipped)) {}

    // Adds the item open at `fd` (already fstat'ed) under `entryPath`.
    // `fd` may come back as another descriptor of the same folder.
    Outcome addItem(FileDescriptor& fd, const struct stat& info, const std::string& entryPath,
                    const std::string& diskPath);

private:
    // One folder of the walk: who it is, its names, the next one to add, and
    // how long the entry and disk paths are at this folder.
    struct Level {
        FileIdentity identity;
        std::vector<std::string> names;
        std::size_t next = 0;
        std::size_t entryLength = 0;
        std::size_t diskLength = 0;
    };
    // The walk holds the deepest folder open only, and comes back to a
    // folder through "..", so any depth takes the same few descriptors.
    Outcome addFolder(FileDescriptor& fd, const struct stat& info, const std::string& entryPath,
                      const std::string& diskPath);
    Outcome enterFolder(int fd, const struct stat& info, const std::string& entryPath, const std::string& diskPath,
                        std::vector<Level>& levels);
    Outcome addFile(int fd, const struct stat& info, const std::string& entryPath, const std::string& diskPath);
    Outcome addLink(int folderFd, const char* name, const struct stat& info, const std::string& entryPath,
                    const std::string& diskPath);
    Outcome writeHeader(archive_entry* entry, const std::string& diskPath);
    Outcome archiveFailure(const std::string& what);
    bool deflating_ = true; // the writer's compression option as last set
    bool isSkipped(const struct stat& info) const {
        return std::any_of(skipped_.begin(), skipped_.end(), [&](const FileIdentity& id) { return id.matches(info); });
    }

    archive* writer_;
    std::vector<FileIdentity> skipped_;
    std::vector<char> buffer_ = std::vector<char>(kReadBlock);
};

// The extended timestamp holds signed 32-bit seconds (1901 to 2038); a time
// outside is stored as the nearest one it holds, never wrapped into another.
std::int64_t storableTime(std::int64_t seconds) {
    return std::clamp<std::int64_t>(seconds, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
}

Entry newEntry(const struct stat& info, const std::string& entryPath) {
    Entry entry(archive_entry_new());
    archive_entry_copy_stat(entry.get(), &info);
    archive_entry_set_mtime(entry.get(), storableTime(info.st_mtim.tv_sec), 0);
    archive_entry_set_atime(entry.get(), storableTime(info.st_atim.tv_sec), 0);
    archive_entry_set_ctime(entry.get(), storableTime(info.st_ctim.tv_sec), 0);
    archive_entry_set_nlink(entry.get(), 1); // zip has no hard links: each is stored whole
    archive_entry_copy_pathname(entry.get(), entryPath.c_str());
    return entry;
}

Outcome TreeWriter::archiveFailure(const std::string& what) {
    if (stopRequested()) return failure(kInterrupted, "stopped");
    const int error = archive_errno(writer_);
    const char* message = archive_error_string(writer_);
    const std::string reason = what + ": " + (message ? message : "unknown libarchive error");
    if (error == ENOMEM) return failure(kInternalFailure, reason);
    return failure(kWriteFailed, reason);
}

Outcome TreeWriter::writeHeader(archive_entry* entry, const std::string& diskPath) {
    // A warning here is a name that could not be converted; it is stored as is.
    if (archive_write_header(writer_, entry) < ARCHIVE_WARN) return archiveFailure("cannot add " + diskPath);
    return succeeded();
}

Outcome TreeWriter::addItem(FileDescriptor& fd, const struct stat& info, const std::string& entryPath,
                            const std::string& diskPath) {
    if (S_ISDIR(info.st_mode)) return addFolder(fd, info, entryPath, diskPath);
    if (S_ISREG(info.st_mode)) return addFile(fd.get(), info, entryPath, diskPath);
    return failure(kSourceUnreadable, diskPath + " is neither a file nor a folder");
}

Outcome TreeWriter::addFile(int fd, const struct stat& info, const std::string& entryPath,
                            const std::string& diskPath) {
    if (info.st_size > static_cast<off_t>(kReadBlock)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    long long left = info.st_size;
    // The first block is read before the header: it decides how the entry is stored.
    long long got = readFully(fd, buffer_.data(), std::min<long long>(left, kReadBlock));
    const bool deflated = got < 0 || worthDeflating(buffer_.data(), static_cast<std::size_t>(got));
    if (deflated != deflating_) {
        if ((deflated ? archive_write_zip_set_compression_deflate(writer_)
                      : archive_write_zip_set_compression_store(writer_)) != ARCHIVE_OK)
            return archiveFailure("cannot choose how to store " + diskPath);
        deflating_ = deflated;
    }
    Entry entry = newEntry(info, entryPath);
    if (auto outcome = writeHeader(entry.get(), diskPath); outcome.failed()) return outcome;
    while (left > 0) {
        if (got < 0) {
            if (stopRequested()) return failure(kInterrupted, "stopped");
            return failure(kSourceUnreadable, "cannot read " + diskPath + ": " + systemMessage(errno));
        }
        if (got == 0) return failure(kSourceUnreadable, diskPath + " shrank while it was being compressed");
        if (archive_write_data(writer_, buffer_.data(), static_cast<std::size_t>(got)) < 0)
            return archiveFailure("cannot add " + diskPath);
        if (stopRequested()) return failure(kInterrupted, "stopped");
        left -= got;
        if (left > 0) got = readFully(fd, buffer_.data(), std::min<long long>(left, kReadBlock));
    }
    if (archive_write_finish_entry(writer_) < ARCHIVE_OK) return archiveFailure("cannot add " + diskPath);
    return succeeded();
}

Outcome TreeWriter::addLink(int folderFd, const char* name, const struct stat& info, const std::string& entryPath,
                            const std::string& diskPath) {
    std::string target(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 256, '\0');
    const ssize_t length = ::readlinkat(folderFd, name, target.data(), target.size());
    if (length < 0) return failure(kSourceUnreadable, "cannot read the link " + diskPath + ": " + systemMessage(errno));
    target.resize(static_cast<std::size_t>(length));
    Entry entry = newEntry(info, entryPath);
    archive_entry_set_size(entry.get(), 0);
    archive_entry_copy_symlink(entry.get(), target.c_str());
    if (auto outcome = writeHeader(entry.get(), diskPath); outcome.failed()) return outcome;
    if (archive_write_finish_entry(writer_) < ARCHIVE_OK) return archiveFailure("cannot add " + diskPath);
    return succeeded();
}

Outcome TreeWriter::enterFolder(int fd, const struct stat& info, const std::string& entryPath,
                                const std::string& diskPath, std::vector<Level>& levels) {
    {
        Entry entry = newEntry(info, entryPath + "/");
        archive_entry_set_size(entry.get(), 0);
        if (auto outcome = writeHeader(entry.get(), diskPath); outcome.failed()) return outcome;
    }
    Level level{{info.st_dev, info.st_ino, true}, {}, 0, entryPath.size(), diskPath.size()};
    if (!listNames(fd, level.names))
        return failure(kSourceUnreadable, "cannot list " + diskPath + ": " + systemMessage(errno));
    std::sort(level.names.begin(), level.names.end()); // the same tree gives the same archive
    levels.push_back(std::move(level));
    return succeeded();
}

// Depth first without recursion: `levels` holds each open folder's listing,
// `fd` the deepest folder, and the two paths grow and shrink with the walk.
Outcome TreeWriter::addFolder(FileDescriptor& fd, const struct stat& info, const std::string& entryPath,
                              const std::string& diskPath) {
    std::string entry = entryPath;
    std::string disk = diskPath;
    std::vector<Level> levels;
    if (auto outcome = enterFolder(fd.get(), info, entry, disk, levels); outcome.failed()) return outcome;
    while (!levels.empty()) {
        Level& level = levels.back();
        entry.resize(level.entryLength);
        disk.resize(level.diskLength);
        if (level.next == level.names.size()) {
            levels.pop_back();
            if (levels.empty()) break; // `fd` is the folder the walk began in
            fd = reopenParent(fd.get(), levels.back().identity);
            entry.resize(levels.back().entryLength);
            disk.resize(levels.back().diskLength);
            if (!fd.valid()) return failure(kSourceUnreadable, disk + " was moved while it was being compressed");
            continue;
        }
        const std::string& name = level.names[level.next++];
        if (stopRequested()) return failure(kInterrupted, "stopped");
        entry += "/" + name;
        disk += "/" + name;
        struct stat childInfo {};
        if (::fstatat(fd.get(), name.c_str(), &childInfo, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue; // gone since the listing
            return failure(kSourceUnreadable, "cannot examine " + disk + ": " + systemMessage(errno));
        }
        if (isSkipped(childInfo)) continue;
        if (S_ISLNK(childInfo.st_mode)) {
            if (auto outcome = addLink(fd.get(), name.c_str(), childInfo, entry, disk); outcome.failed())
                return outcome;
            continue;
        }
        // Sockets, pipes and devices have no place in a zip archive.
        if (!S_ISDIR(childInfo.st_mode) && !S_ISREG(childInfo.st_mode)) continue;
        const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | (S_ISDIR(childInfo.st_mode) ? O_DIRECTORY : 0);
        FileDescriptor child(::openat(fd.get(), name.c_str(), flags));
        if (!child.valid()) return failure(kSourceUnreadable, "cannot open " + disk + ": " + systemMessage(errno));
        // Judge what was opened, not what was listed.
        if (::fstat(child.get(), &childInfo) != 0)
            return failure(kSourceUnreadable, "cannot examine " + disk + ": " + systemMessage(errno));
        if (S_ISREG(childInfo.st_mode)) {
            if (auto outcome = addFile(child.get(), childInfo, entry, disk); outcome.failed()) return outcome;
            continue;
        }
        if (!S_ISDIR(childInfo.st_mode)) continue;
        // Below it the parent is closed; it is reopened through ".." on the way back.
        fd = std::move(child);
        if (auto outcome = enterFolder(fd.get(), childInfo, entry, disk, levels); outcome.failed()) return outcome;
    }
    return succeeded();
}

} // namespace

Outcome compressToZip(const Request& request) {
    const std::string sourcePath = request.sourcePath();
    // The source itself is what the caller named, so a link there is followed.
    // O_NONBLOCK: a named pipe would otherwise hold the open until a writer came.
    FileDescriptor source(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!source.valid()) return failure(kSourceUnreadable, "cannot open " + sourcePath + ": " + systemMessage(errno));
    struct stat sourceInfo {};
    if (::fstat(source.get(), &sourceInfo) != 0)
        return failure(kSourceUnreadable, "cannot examine " + sourcePath + ": " + systemMessage(errno));
    if (!S_ISDIR(sourceInfo.st_mode) && !S_ISREG(sourceInfo.st_mode))
        return failure(kSourceUnreadable, sourcePath + " is neither a file nor a folder");
    if (auto outcome = requireOutputFolder(request.destinationFolder); outcome.failed()) return outcome;

    TemporaryFile output;
    if (auto outcome = output.create(request.destinationFolder, request.destinationName); outcome.failed())
        return outcome;
    std::vector<FileIdentity> skipped{output.identity()};
    struct stat existing {};
    if (::stat(request.destinationPath().c_str(), &existing) == 0)
        skipped.push_back({existing.st_dev, existing.st_ino, true});
    if (std::any_of(skipped.begin(), skipped.end(), [&](const FileIdentity& id) { return id.matches(sourceInfo); }))
        return failure(kSourceUnreadable, "the source is the archive being made");

    const bool encrypted = request.verb == Verb::ZipEncrypt;
    ArchiveWriter writer(archive_write_new());
    if (!writer) return failure(kInternalFailure, "libarchive cannot start");
    archive_write_set_format_zip(writer.get());
    archive_write_set_bytes_per_block(writer.get(), 1 << 16);
    archive_write_set_bytes_in_last_block(writer.get(), 1);
    if (archive_write_set_format_option(writer.get(), "zip", "compression", "deflate") != ARCHIVE_OK)
        return failure(kInternalFailure, "libarchive cannot deflate");
    if (encrypted) {
        if (archive_write_set_format_option(writer.get(), "zip", "encryption", "aes256") != ARCHIVE_OK)
            return failure(kInternalFailure, "libarchive cannot encrypt with AES-256");
        if (archive_write_set_passphrase(writer.get(), request.password.c_str()) != ARCHIVE_OK)
            return failure(kInternalFailure, "libarchive refuses the password");
    }
    if (archive_write_open_fd(writer.get(), output.fd()) != ARCHIVE_OK)
        return failure(kWriteFailed, "cannot start the archive: " + systemMessage(archive_errno(writer.get())));

    TreeWriter tree(writer.get(), skipped);
    if (auto outcome = tree.addItem(source, sourceInfo, request.sourceName, sourcePath); outcome.failed())
        return outcome;
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        const char* message = archive_error_string(writer.get());
        return failure(writeFailureStatus(archive_errno(writer.get())),
                       std::string("cannot finish the archive: ") + (message ? message : "unknown error"));
    }
    // libarchive encrypts every entry that holds data; folders, links and
    // empty files have none to hide (their names and sizes are open in any zip).
    if (encrypted)
        if (auto outcome = markAesEntriesAe2(output.fd()); outcome.failed()) return outcome;
    return output.commit();
}

} // namespace zipfuncs
