// Making zip archives: the walk of the source in name order, each item handed
// to the parallel writer. The archive is written under a temporary name
// beside its final one and never takes itself in: the walk skips the
// temporary file and any older archive of the same name inside the tree.
#include "compress/ZipCompress.h"

#include "Signals.h"
#include "compress/ParallelZipWriter.h"
#include "support/SystemFiles.h"

#include "platform/core/SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace zipfuncs {
namespace {

class TreeWriter {
public:
    TreeWriter(ParallelZipWriter& writer, std::vector<FileIdentity> skipped)
        : writer_(writer), skipped_(std::move(skipped)) {}

    // Adds the item open at `fd` (already fstat'ed) under `entryPath`.
    // `fd` may come back as another descriptor of the same folder, or closed.
    Outcome addItem(FileDescriptor& fd, const struct stat& info, const std::string& entryPath,
                    const std::string& diskPath);
    // Who may read every file and folder taken so far: the archive is
    // readable by no one who could not read each of them.
    mode_t readers() const { return readers_; }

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
    // folder through "..", so any depth takes the same few descriptors
    // (and the folders of the small files waiting for their turn in the
    // writer, which a task opens there: a bounded number).
    Outcome addFolder(FileDescriptor& fd, const struct stat& info, const std::string& entryPath,
                      const std::string& diskPath);
    Outcome enterFolder(int fd, const struct stat& info, const std::string& entryPath, const std::string& diskPath,
                        std::vector<Level>& levels);
    Outcome addLink(int folderFd, const char* name, const struct stat& info, const std::string& entryPath,
                    const std::string& diskPath);
    bool isSkipped(const struct stat& info) const {
        return std::any_of(skipped_.begin(), skipped_.end(), [&](const FileIdentity& id) { return id.matches(info); });
    }

    Outcome addFile(FileDescriptor fd, const struct stat& info, const std::string& entryPath,
                    const std::string& diskPath) {
        readers_ &= readersOf(info.st_mode);
        return writer_.addFile(std::move(fd), info, entryPath, diskPath);
    }

    // Small files listed one after another in one folder go to the writer
    // together, as one task's work: a task a file would cost more in
    // hand-overs than reading and deflating a few kilobytes takes.
    void batchListedFile(const std::shared_ptr<const FileDescriptor>& folder, const std::string& name,
                         const struct stat& listed, const std::string& entryPath, const std::string& diskPath) {
        if (batch_.empty()) batchFolder_ = folder;
        batchBytes_ += static_cast<std::uint64_t>(listed.st_size);
        batch_.push_back({name, listed, entryPath, diskPath});
    }
    bool batchFull() const { return batch_.size() >= kBatchFiles || batchBytes_ >= kBatchBytes; }
    Outcome flushBatch() {
        if (batch_.empty()) return succeeded();
        std::vector<ParallelZipWriter::ListedFile> files;
        files.swap(batch_);
        batchBytes_ = 0;
        return writer_.addListedFiles(std::exchange(batchFolder_, nullptr), std::move(files));
    }

    static constexpr std::size_t kBatchFiles = 64;
    static constexpr std::uint64_t kBatchBytes = std::uint64_t{1} << 20;

    ParallelZipWriter& writer_;
    std::vector<FileIdentity> skipped_;
    std::vector<ParallelZipWriter::ListedFile> batch_;
    std::shared_ptr<const FileDescriptor> batchFolder_;
    std::uint64_t batchBytes_ = 0;
    mode_t readers_ = 0777;
};

Outcome TreeWriter::addItem(FileDescriptor& fd, const struct stat& info, const std::string& entryPath,
                            const std::string& diskPath) {
    if (S_ISDIR(info.st_mode)) return addFolder(fd, info, entryPath, diskPath);
    if (S_ISREG(info.st_mode)) return addFile(std::move(fd), info, entryPath, diskPath);
    return failure(kSourceUnreadable, diskPath + " is neither a file nor a folder");
}

Outcome TreeWriter::addLink(int folderFd, const char* name, const struct stat& info, const std::string& entryPath,
                            const std::string& diskPath) {
    std::string target(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 256, '\0');
    const ssize_t length = platform::sys::readlinkat(folderFd, name, target.data(), target.size());
    if (length < 0) return failure(kSourceUnreadable, "cannot read the link " + diskPath + ": " + systemMessage(errno));
    target.resize(static_cast<std::size_t>(length));
    return writer_.addLink(info, entryPath, target);
}

Outcome TreeWriter::enterFolder(int fd, const struct stat& info, const std::string& entryPath,
                                const std::string& diskPath, std::vector<Level>& levels) {
    readers_ &= readersOf(info.st_mode);
    if (auto outcome = writer_.addFolder(info, entryPath); outcome.failed()) return outcome;
    Level level{{info.st_dev, info.st_ino, true}, {}, 0, entryPath.size(), diskPath.size()};
    if (!listNames(fd, level.names))
        return failure(kSourceUnreadable, "cannot list " + diskPath + ": " + systemMessage(errno));
    std::sort(level.names.begin(), level.names.end()); // the same tree gives the same archive
    levels.push_back(std::move(level));
    return succeeded();
}

// Depth first without recursion: `levels` holds each open folder's listing,
// `folder` the deepest folder, and the two paths grow and shrink with the walk.
Outcome TreeWriter::addFolder(FileDescriptor& fd, const struct stat& info, const std::string& entryPath,
                              const std::string& diskPath) {
    std::string entry = entryPath;
    std::string disk = diskPath;
    std::vector<Level> levels;
    // Shared with the tasks that open the folder's small files.
    auto folder = std::make_shared<FileDescriptor>(std::move(fd));
    if (auto outcome = enterFolder(folder->get(), info, entry, disk, levels); outcome.failed()) return outcome;
    while (!levels.empty()) {
        Level& level = levels.back();
        entry.resize(level.entryLength);
        disk.resize(level.diskLength);
        if (level.next == level.names.size()) {
            if (auto outcome = flushBatch(); outcome.failed()) return outcome;
            levels.pop_back();
            if (levels.empty()) break; // `folder` is the folder the walk began in
            folder = std::make_shared<FileDescriptor>(reopenParent(folder->get(), levels.back().identity));
            entry.resize(levels.back().entryLength);
            disk.resize(levels.back().diskLength);
            if (!folder->valid()) return failure(kSourceUnreadable, disk + " was moved while it was being compressed");
            continue;
        }
        const std::string& name = level.names[level.next++];
        if (stopRequested()) return failure(kInterrupted, "stopped");
        entry += "/" + name;
        disk += "/" + name;
        struct stat childInfo {};
        if (platform::sys::fstatat(folder->get(), name.c_str(), &childInfo, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue; // gone since the listing
            return failure(kSourceUnreadable, "cannot examine " + disk + ": " + systemMessage(errno));
        }
        if (isSkipped(childInfo)) continue;
        if (S_ISLNK(childInfo.st_mode)) {
            if (auto outcome = flushBatch(); outcome.failed()) return outcome;
            if (auto outcome = addLink(folder->get(), name.c_str(), childInfo, entry, disk); outcome.failed())
                return outcome;
            continue;
        }
        // Sockets, pipes and devices have no place in a zip archive.
        if (!S_ISDIR(childInfo.st_mode) && !S_ISREG(childInfo.st_mode)) continue;
        // A small file is opened by the task that reads it: the walk goes on.
        if (S_ISREG(childInfo.st_mode) && static_cast<std::uint64_t>(childInfo.st_size) <= kDeflateBlock) {
            readers_ &= readersOf(childInfo.st_mode);
            batchListedFile(folder, name, childInfo, entry, disk);
            if (batchFull()) {
                if (auto outcome = flushBatch(); outcome.failed()) return outcome;
            }
            continue;
        }
        if (auto outcome = flushBatch(); outcome.failed()) return outcome;
        const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | (S_ISDIR(childInfo.st_mode) ? O_DIRECTORY : 0);
        FileDescriptor child(platform::sys::openat(folder->get(), name.c_str(), flags));
        if (!child.valid()) return failure(kSourceUnreadable, "cannot open " + disk + ": " + systemMessage(errno));
        // Judge what was opened, not what was listed.
        if (platform::sys::fstat(child.get(), &childInfo) != 0)
            return failure(kSourceUnreadable, "cannot examine " + disk + ": " + systemMessage(errno));
        if (S_ISREG(childInfo.st_mode)) {
            if (auto outcome = addFile(std::move(child), childInfo, entry, disk); outcome.failed()) return outcome;
            continue;
        }
        if (!S_ISDIR(childInfo.st_mode)) continue;
        // Below it the parent is closed; it is reopened through ".." on the way back.
        folder = std::make_shared<FileDescriptor>(std::move(child));
        if (auto outcome = enterFolder(folder->get(), childInfo, entry, disk, levels); outcome.failed()) return outcome;
    }
    return succeeded();
}

// For tests only: ZIPFUNCS_TEST_HOLE_AFTER_FIRST_ENTRY=N (bytes) leaves a
// hole of N bytes after the archive's first entry, so that a small archive
// is written with the offsets, and so the Zip64 records, of one past 4 GiB.
// The file really is that long; the hole costs no disk. Unset: no hole.
std::uint64_t testHoleAfterFirstEntry() {
    const char* value = std::getenv("ZIPFUNCS_TEST_HOLE_AFTER_FIRST_ENTRY");
    if (value == nullptr || *value == '\0') return 0;
    char* end = nullptr;
    const unsigned long long hole = std::strtoull(value, &end, 10);
    return *end == '\0' ? hole : 0;
}

} // namespace

Outcome compressToZip(const Request& request) {
    const std::string sourcePath = request.sourcePath();
    // The source itself is what the caller named, so a link there is followed.
    // O_NONBLOCK: a named pipe would otherwise hold the open until a writer came.
    FileDescriptor source(platform::sys::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!source.valid()) return failure(kSourceUnreadable, "cannot open " + sourcePath + ": " + systemMessage(errno));
    struct stat sourceInfo {};
    if (platform::sys::fstat(source.get(), &sourceInfo) != 0)
        return failure(kSourceUnreadable, "cannot examine " + sourcePath + ": " + systemMessage(errno));
    if (!S_ISDIR(sourceInfo.st_mode) && !S_ISREG(sourceInfo.st_mode))
        return failure(kSourceUnreadable, sourcePath + " is neither a file nor a folder");
    if (auto outcome = requireOutputFolder(request.destinationFolder); outcome.failed()) return outcome;

    TemporaryFile output;
    if (auto outcome = output.create(request.destinationFolder, request.destinationName); outcome.failed())
        return outcome;
    std::vector<FileIdentity> skipped{output.identity()};
    struct stat existing {};
    if (platform::sys::stat(request.destinationPath().c_str(), &existing) == 0)
        skipped.push_back({existing.st_dev, existing.st_ino, true});
    if (std::any_of(skipped.begin(), skipped.end(), [&](const FileIdentity& id) { return id.matches(sourceInfo); }))
        return failure(kSourceUnreadable, "the source is the archive being made");

    const bool encrypted = request.verb == Verb::ZipEncrypt;
    // One small file is one task: it is done here, without a thread.
    const bool oneSmallEntry =
        S_ISREG(sourceInfo.st_mode) && static_cast<std::uint64_t>(sourceInfo.st_size) <= kDeflateBlock;
    ParallelZipWriter writer(output.fd(), encrypted ? &request.password : nullptr, testHoleAfterFirstEntry(),
                             oneSmallEntry);
    TreeWriter tree(writer, skipped);
    if (auto outcome = tree.addItem(source, sourceInfo, request.sourceName, sourcePath); outcome.failed())
        return outcome;
    if (auto outcome = writer.finish(); outcome.failed()) return outcome;
    return output.commit(tree.readers());
}

} // namespace zipfuncs
