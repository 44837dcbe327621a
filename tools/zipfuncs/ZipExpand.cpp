// Expanding zip archives with libarchive. Reading is through the central
// directory (the seekable zip reader), so an archive is judged by its real
// table of contents, not by whatever local headers come first.
#include "ZipExpand.h"

#include "EntryPaths.h"
#include "Signals.h"
#include "StagedMerge.h"
#include "SystemFiles.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

namespace zipfuncs {
namespace {

constexpr std::size_t kReadBlock = 1 << 20;
// The three secure flags make libarchive itself refuse links on the way, ".." and absolute names,
// behind the checks made here on the names. Ownership is not asked for, so what is written belongs
// to the user running the program.
constexpr int kExtractionFlags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                 ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;

struct ArchiveReaderFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct ArchiveWriterFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReaderFree>;
using DiskWriter = std::unique_ptr<archive, ArchiveWriterFree>;

// Only the message is lowered, so `word` must be given in lower case. A null message mentions
// nothing.
bool mentions(const char* message, std::string_view word) {
    if (message == nullptr) return false;
    std::string lower(message);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find(word) != std::string::npos;
}

// Looks at the first four bytes only: "PK" 3 4 opens a local file header, and "PK" 5 6 the end
// record that an archive without entries begins with. A file that is unreadable or shorter than
// four bytes gives false.
bool startsLikeZip(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    unsigned char signature[4] = {};
    if (!fd.valid() || readFully(fd.get(), signature, sizeof signature) != 4) return false;
    return signature[0] == 'P' && signature[1] == 'K' &&
           ((signature[2] == 3 && signature[3] == 4) || (signature[2] == 5 && signature[3] == 6));
}

// Folders made for the destination are removed again if the expansion fails,
// so that a failure leaves nothing behind, not even an empty folder.
class MadeFolders {
public:
    // Goes backwards so that the deepest folder goes first, as rmdir takes only empty ones. For
    // the same reason a folder that something else has been put into stays, and the error is
    // ignored.
    ~MadeFolders() {
        if (kept_) return;
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(it->c_str());
    }
    // Notes which folders are missing before makeFolders runs, so that those made before a failure
    // halfway are removed too. For "/a/b/c" it looks at "/a", "/a/b" and "/a/b/c"; the search
    // starts at 1 to pass over the leading slash.
    Outcome make(const std::string& folder) {
        for (std::size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
            // On the last round `slash` is npos, and substr then gives the whole path.
            const std::string partial = folder.substr(0, slash);
            struct stat info {};
            if (!partial.empty() && ::lstat(partial.c_str(), &info) != 0 && errno == ENOENT) made_.push_back(partial);
            if (slash == std::string::npos) break;
        }
        return makeFolders(folder);
    }
    // To be called only once the expansion has fully succeeded; until then the destructor undoes
    // the folders.
    void keep() { kept_ = true; }

private:
    std::vector<std::string> made_;
    bool kept_ = false;
};

// Goes through the archive twice: judgeEntries reads the headers and may refuse, then writeEntries
// expands into a staging folder, which run merges into the destination. The request is held by
// reference and must outlive the object.
class Expansion {
public:
    explicit Expansion(const Request& request)
        : request_(request), archivePath_(request.sourcePath()),
          withPassword_(request.verb == Verb::UnzipDecrypt) {}

    Outcome run();

private:
    Outcome openReader(ArchiveReader& reader);
    Outcome readFailure(archive* reader, const std::string& what);
    Outcome writeFailure(archive* writer, const std::string& what);
    Outcome judgeEntries();
    Outcome writeEntries();
    // The same trouble has two statuses: with UnzipDecrypt a password was given and is wrong, with
    // any other verb one is missing.
    int wrongPasswordStatus() const { return withPassword_ ? kWrongPasswordForUnzipDecrypt : kPasswordNeeded; }

    const Request& request_;
    std::string archivePath_;
    bool withPassword_;
};

// Turns a libarchive read error into an exit status. A stop request is looked at first, since it
// may be the very cause of the error. The password and unsupported cases are known by the message
// text, so they come before the switch on the error number.
Outcome Expansion::readFailure(archive* reader, const std::string& what) {
    if (stopRequested()) return failure(kInterrupted, "stopped");
    const char* message = archive_error_string(reader);
    const std::string reason = what + ": " + (message ? message : "unknown libarchive error");
    if (mentions(message, "passphrase"))
        return failure(wrongPasswordStatus(), withPassword_ ? "wrong password" : "the archive needs a password");
    if (mentions(message, "unsupported")) return failure(kUnsupportedInput, reason);
    switch (archive_errno(reader)) {
    case ENOMEM:
        return failure(kInternalFailure, reason);
    case EINTR:
        return failure(kInterrupted, reason);
    case EIO:
    case EACCES:
    case EISDIR:
    case ENOENT:
        return failure(kWriteFailed, reason);
    // Whatever is left, such as a bad checksum, is blamed on the archive's contents.
    default:
        return failure(kDamagedInput, reason);
    }
}

// The words looked for below answer to the three secure flags in kExtractionFlags. If libarchive
// refuses an entry for one of them, the archive is at fault and not the disk, so the status
// differs from that of a failed write.
Outcome Expansion::writeFailure(archive* writer, const std::string& what) {
    if (stopRequested()) return failure(kInterrupted, "stopped");
    const char* message = archive_error_string(writer);
    const std::string reason = what + ": " + (message ? message : "unknown libarchive error");
    // The names were judged before; this is libarchive finding it on disk.
    if (mentions(message, "symlink") || mentions(message, "'..'") || mentions(message, "absolute"))
        return failure(kEntryOutsideDestination, reason);
    return failure(writeFailureStatus(archive_errno(writer)), reason);
}

// Each pass needs a reader of its own, because a reader only moves forward through the entries.
// `reader` is replaced even when opening then fails, so an error message can still be taken from
// it.
Outcome Expansion::openReader(ArchiveReader& reader) {
    reader.reset(archive_read_new());
    if (!reader) return failure(kInternalFailure, "libarchive cannot start");
    // The only format enabled, so libarchive refuses to open anything that is not a zip.
    archive_read_support_format_zip_seekable(reader.get());
    if (withPassword_ && archive_read_add_passphrase(reader.get(), request_.password.c_str()) != ARCHIVE_OK)
        return failure(kInternalFailure, "libarchive refuses the password");
    if (archive_read_open_filename(reader.get(), archivePath_.c_str(), kReadBlock) != ARCHIVE_OK) {
        if (stopRequested()) return failure(kInterrupted, "stopped");
        const int error = archive_errno(reader.get());
        // These errors mean that the file could not be got at, which says nothing about its
        // format, so they are sorted out before the format is judged.
        if (error == EACCES || error == ENOENT || error == EISDIR || error == EIO)
            return failure(kSourceUnreadable, "cannot read " + archivePath_ + ": " + systemMessage(error));
        // A file that starts like a zip but has no readable central directory
        // is a damaged or truncated archive, not some other kind of file.
        if (startsLikeZip(archivePath_))
            return failure(kDamagedInput, archivePath_ + " is a damaged or truncated zip archive");
        return failure(kNotOurFormat, archivePath_ + " is not a zip archive");
    }
    return succeeded();
}

// Reads every header once and refuses the archive if any entry would be
// written outside the destination, before anything is written at all.
Outcome Expansion::judgeEntries() {
    ArchiveReader reader;
    if (auto outcome = openReader(reader); outcome.failed()) return outcome;
    // Gathered for entryThroughLink, which compares the entries with one another and so has to
    // wait until the list is complete.
    std::vector<EntryName> names;
    archive_entry* entry = nullptr;
    for (;;) {
        const int read = archive_read_next_header(reader.get(), &entry);
        if (read == ARCHIVE_EOF) break;
        // libarchive's codes fall as matters get worse: a warning is -20, a failed entry -25 and a
        // fatal error -30. An entry with a mere warning is therefore still judged.
        if (read < ARCHIVE_WARN) return readFailure(reader.get(), "cannot read the archive " + archivePath_);
        const char* name = archive_entry_pathname(entry);
        if (name == nullptr) return failure(kDamagedInput, "an entry of the archive has no readable name");
        const auto path = relativeEntryPath(name);
        if (!path) return failure(kEntryOutsideDestination, std::string("the entry \"") + name +
                                                                "\" would be written outside the destination");
        EntryName judged{*path, archive_entry_filetype(entry) == AE_IFLNK, {}};
        // A hard link names another entry of the archive, so its target must pass the same check
        // as a name. An empty target would be the destination folder itself, which cannot be
        // linked to.
        if (const char* target = archive_entry_hardlink(entry)) {
            const auto linked = relativeEntryPath(target);
            if (!linked || linked->empty())
                return failure(kEntryOutsideDestination, std::string("the entry \"") + name +
                                                             "\" links to a file outside the destination");
            judged.linkedTo = *linked;
        }
        // Without a password the first encrypted entry ends the run before any folder is made. A
        // password that was given is not tried here, as this pass reads no data; a wrong one shows
        // up in writeEntries.
        if (!withPassword_ && archive_entry_is_encrypted(entry))
            return failure(kPasswordNeeded, "the archive needs a password");
        names.push_back(std::move(judged));
        if (stopRequested()) return failure(kInterrupted, "stopped");
    }
    if (const auto through = entryThroughLink(names))
        return failure(kEntryOutsideDestination,
                       "the entry \"" + *through + "\" would be written through a link of the archive");
    return succeeded();
}

// Writes every entry below the working folder, which is the staging folder.
Outcome Expansion::writeEntries() {
    // The archive is opened afresh by its path, so the names are checked again below instead of
    // being taken over from judgeEntries.
    ArchiveReader reader;
    if (auto outcome = openReader(reader); outcome.failed()) return outcome;
    DiskWriter disk(archive_write_disk_new());
    if (!disk) return failure(kInternalFailure, "libarchive cannot start");
    archive_write_disk_set_options(disk.get(), kExtractionFlags);

    archive_entry* entry = nullptr;
    for (;;) {
        const int read = archive_read_next_header(reader.get(), &entry);
        if (read == ARCHIVE_EOF) break;
        if (read < ARCHIVE_WARN) return readFailure(reader.get(), "cannot read the archive " + archivePath_);
        const std::string shown = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "?";
        const auto path = relativeEntryPath(shown);
        if (!path) return failure(kEntryOutsideDestination, "the entry \"" + shown + "\" would be written outside");
        if (path->empty()) continue; // the archive's "./": the destination itself
        // libarchive writes under the checked relative path from here on, while `shown` keeps the
        // name as stored for the messages.
        archive_entry_copy_pathname(entry, path->c_str());
        if (const char* target = archive_entry_hardlink(entry)) {
            const auto linked = relativeEntryPath(target);
            if (!linked || linked->empty())
                return failure(kEntryOutsideDestination, "the entry \"" + shown + "\" links outside");
            archive_entry_copy_hardlink(entry, linked->c_str());
        }
        // No set-user-ID, set-group-ID or sticky bits from an archive.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);

        // Stricter than reading: even a warning from the disk writer fails the run, since it means
        // the entry was not made just as asked.
        if (archive_write_header(disk.get(), entry) != ARCHIVE_OK)
            return writeFailure(disk.get(), "cannot expand \"" + shown + "\"");
        for (;;) {
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            // Each block comes with its offset in the file, which is handed on to the disk writer
            // so that the data lands in its proper place.
            const int got = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (got == ARCHIVE_EOF) break;
            // A warning here is a bad CRC or a failed HMAC: the data is not what was stored.
            if (got != ARCHIVE_OK) return readFailure(reader.get(), "cannot expand \"" + shown + "\"");
            if (archive_write_data_block(disk.get(), block, size, offset) != ARCHIVE_OK)
                return writeFailure(disk.get(), "cannot expand \"" + shown + "\"");
            // Asked after each block as well, so that one very large entry does not hold up a
            // stop.
            if (stopRequested()) return failure(kInterrupted, "stopped");
        }
        if (archive_write_finish_entry(disk.get()) != ARCHIVE_OK)
            return writeFailure(disk.get(), "cannot expand \"" + shown + "\"");
    }
    // Folder modes and times are set here, after everything inside them.
    if (archive_write_close(disk.get()) != ARCHIVE_OK) return writeFailure(disk.get(), "cannot finish the expansion");
    return succeeded();
}

// Removes the staging folder on every way out.
class StagingFolder {
public:
    // path_ is empty unless mkdtemp succeeded, so a failed create removes nothing.
    ~StagingFolder() {
        if (!path_.empty()) removeTree(path_);
    }
    // `destination` must not be empty, as its last character is read. For "/out" the pattern is
    // "/out/.zipfuncs-XXXXXX"; mkdtemp replaces the X's in the string itself, and path_ takes it
    // over only after success.
    Outcome create(const std::string& destination) {
        std::string pattern = (destination.back() == '/' ? destination : destination + "/") + ".zipfuncs-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            return failure(kOutputUncreatable, "cannot create a folder in " + destination + ": " + systemMessage(errno));
        path_ = std::move(pattern);
        return succeeded();
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The archive path is opened again from inside the staging folder, and the staging and destination
// paths are used after the move to "/", so both paths of the request have to be absolute.
Outcome Expansion::run() {
    struct stat info {};
    // stat follows links, so a link to an archive is accepted and its target is what gets checked.
    if (::stat(archivePath_.c_str(), &info) != 0)
        return failure(kSourceUnreadable, "cannot open " + archivePath_ + ": " + systemMessage(errno));
    if (S_ISDIR(info.st_mode)) return failure(kSourceUnreadable, archivePath_ + " is a folder, not an archive");
    // A named pipe or a device would block the reader or never end.
    if (!S_ISREG(info.st_mode)) return failure(kSourceUnreadable, archivePath_ + " is not a file");
    // Nothing has been created yet at this point, so a refused archive leaves the disk as it was.
    if (auto outcome = judgeEntries(); outcome.failed()) return outcome;

    MadeFolders madeFolders;
    if (auto outcome = madeFolders.make(request_.destinationFolder); outcome.failed()) return outcome;
    // Declared after madeFolders so that it is destroyed first: the staging folder has to be gone
    // before rmdir can remove the destination folders around it.
    StagingFolder staging;
    if (auto outcome = staging.create(request_.destinationFolder); outcome.failed()) return outcome;
    // libarchive's secure flags want relative names, resolved from here.
    if (::chdir(staging.path().c_str()) != 0)
        return failure(kOutputUncreatable, "cannot enter the staging folder: " + systemMessage(errno));
    Outcome written = writeEntries();
    // Left on failure too, so that the staging folder is not the working folder when it is
    // removed. An error here is reported only if writing went well, so that the first failure is
    // the one the caller sees.
    if (::chdir("/") != 0 && !written.failed())
        written = failure(kInternalFailure, "cannot leave the staging folder: " + systemMessage(errno));
    if (written.failed()) return written;
    // Only a complete expansion gets this far; until now the destination holds nothing of the
    // archive outside the staging folder.
    Outcome merged = mergeStagedTree(staging.path(), request_.destinationFolder);
    if (!merged.failed()) madeFolders.keep();
    return merged;
}

} // namespace

// The working folder belongs to the whole process and is "/" after an expansion, so two of these
// must not run at once in one process, and relative paths no longer mean what they did before.
Outcome expandZip(const Request& request) { return Expansion(request).run(); }

} // namespace zipfuncs
