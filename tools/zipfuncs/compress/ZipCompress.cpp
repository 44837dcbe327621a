// Making zip archives: the walk of the source in name order, its folders
// listed ahead of it by several walkers, each item handed to the parallel
// writer in that order, so the same tree gives the same archive whoever
// listed what. The archive is written under a temporary name beside its final
// one and never takes itself in: the walk skips the temporary file and any
// older archive of the same name inside the tree.
#include "compress/ZipCompress.h"

#include "Signals.h"
#include "compress/FolderScan.h"
#include "compress/ParallelZipWriter.h"
#include "support/SystemFiles.h"

#include "platform/core/SystemCalls.h"
#include "platform/walk/SubtreeSharing.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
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
    // One folder of the walk: who it is, its listing, the next name to add,
    // and how long the entry and disk paths are at this folder; while it is
    // one of the nearest levels, the folder itself and the scans of its
    // subfolders handed out ahead of the walk.
    struct Level {
        FileIdentity identity;
        FolderScan scan;
        std::size_t next = 0;
        std::size_t entryLength = 0;
        std::size_t diskLength = 0;
        std::shared_ptr<const FileDescriptor> folder; // null once too far above
        std::size_t aheadFrom = 0;                    // the next name looked at for a scan ahead
        std::deque<std::pair<std::size_t, std::shared_ptr<ScanAhead>>> ahead; // by name index, in order
    };
    // The walk holds the nearest few folders open only, and comes back to a
    // folder farther up through "..", so any depth takes the same few
    // descriptors (and the folders of the small files waiting for their turn
    // in the writer, which a task opens there, and of the scans ahead: a
    // bounded number).
    static constexpr std::size_t kOpenLevels = 4;
    // Scans handed out and not yet taken, whose listings wait in memory.
    static constexpr std::size_t kScansAhead = 64;

    Outcome addFolder(FileDescriptor& fd, const struct stat& info, const std::string& entryPath,
                      const std::string& diskPath);
    Outcome enterFolder(const std::shared_ptr<const FileDescriptor>& folder, const struct stat& info,
                        const std::string& entryPath, const std::string& diskPath,
                        const std::shared_ptr<ScanAhead>& ahead, std::vector<Level>& levels);
    // The folders of the walk are listed by several threads at once: the
    // subfolders still to come of the open levels, nearest first, are handed
    // to idle walkers, as many as are idle and kScansAhead allows. The walk
    // itself adds the entries, in name order, so the archive is the same
    // whoever listed a folder.
    void scanAhead(std::vector<Level>& levels);
    std::shared_ptr<ScanAhead> takeAhead(Level& level, std::size_t index);
    void dropAhead(Level& level) {
        scansAhead_ -= level.ahead.size();
        level.ahead.clear();
        level.aheadFrom = level.next;
    }
    Outcome addLink(const struct stat& info, const std::string& entryPath, const std::string& target) {
        return writer_.addLink(info, entryPath, target);
    }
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
    std::size_t scansAhead_ = 0;
    // The walkers that list ahead; made with the first folder. Last, so that
    // their scans end before anything they publish into goes.
    std::unique_ptr<platform::SubtreeSharing> walkers_;
};

Outcome TreeWriter::addItem(FileDescriptor& fd, const struct stat& info, const std::string& entryPath,
                            const std::string& diskPath) {
    if (S_ISDIR(info.st_mode)) return addFolder(fd, info, entryPath, diskPath);
    if (S_ISREG(info.st_mode)) return addFile(std::move(fd), info, entryPath, diskPath);
    return failure(kSourceUnreadable, diskPath + " is neither a file nor a folder");
}

// The descriptors a scan ahead holds: the subfolder and its listing's own.
constexpr std::size_t kScanDescriptors = 2;

// Opens the subfolder `name` of `parent` and lists it, on a walker.
void scanSubfolder(const FileDescriptor& parent, const std::string& name, ScanAhead& scan) {
    FileIdentity opened;
    FolderScan listing;
    try {
        const FileDescriptor child(
            platform::sys::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (child.valid()) opened = identityOf(child.get());
        if (opened.known) scanFolder(child.get(), listing);
    } catch (...) {
        // Out of memory, say: the walk lists the folder itself when it comes to it.
        opened = {};
        listing = {};
    }
    scan.publish(opened, std::move(listing));
}

void TreeWriter::scanAhead(std::vector<Level>& levels) {
    if (!walkers_) return;
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
        if (!level->folder) return; // the levels above are closed too
        const std::vector<ExaminedName>& examined = level->scan.examined;
        // Names only: what each one is is learnt as the walk comes to it.
        if (examined.empty()) continue;
        // The deepest level's next name is the walk's own next step.
        std::size_t index = std::max(level->aheadFrom, level->next + (level == levels.rbegin() ? 1 : 0));
        for (; index < examined.size(); ++index) {
            const ExaminedName& item = examined[index];
            if (item.error != 0 || !S_ISDIR(item.info.st_mode) || isSkipped(item.info)) continue;
            if (scansAhead_ >= kScansAhead || !walkers_->reserve()) break;
            auto scan = std::make_shared<ScanAhead>();
            level->ahead.emplace_back(index, scan);
            ++scansAhead_;
            walkers_->hand([parent = level->folder, name = level->scan.names[index], scan] {
                scanSubfolder(*parent, name, *scan);
            });
        }
        level->aheadFrom = index;
        if (index < examined.size()) return;
    }
}

std::shared_ptr<ScanAhead> TreeWriter::takeAhead(Level& level, std::size_t index) {
    // Scans of names the walk passed by (gone, or no longer folders) are dropped.
    while (!level.ahead.empty() && level.ahead.front().first < index) {
        level.ahead.pop_front();
        --scansAhead_;
    }
    if (level.ahead.empty() || level.ahead.front().first != index) return nullptr;
    std::shared_ptr<ScanAhead> scan = std::move(level.ahead.front().second);
    level.ahead.pop_front();
    --scansAhead_;
    return scan;
}

Outcome TreeWriter::enterFolder(const std::shared_ptr<const FileDescriptor>& folder, const struct stat& info,
                                const std::string& entryPath, const std::string& diskPath,
                                const std::shared_ptr<ScanAhead>& ahead, std::vector<Level>& levels) {
    readers_ &= readersOf(info.st_mode);
    if (auto outcome = writer_.addFolder(info, entryPath); outcome.failed()) return outcome;
    Level level;
    level.identity = {info.st_dev, info.st_ino, true};
    level.entryLength = entryPath.size();
    level.diskLength = diskPath.size();
    level.folder = folder;
    // A scan ahead counts only when it read this very folder whole.
    if (!ahead || !ahead->take(info, level.scan)) {
        level.scan = {};
        scanFolder(folder->get(), level.scan);
        if (level.scan.error != 0)
            return failure(kSourceUnreadable, "cannot list " + diskPath + ": " + systemMessage(level.scan.error));
    }
    levels.push_back(std::move(level));
    if (levels.size() > kOpenLevels) {
        Level& farthest = levels[levels.size() - 1 - kOpenLevels];
        dropAhead(farthest);
        farthest.folder.reset();
    }
    scanAhead(levels);
    return succeeded();
}

// Depth first without recursion: `levels` holds each open folder's listing,
// `folder` the deepest folder, and the two paths grow and shrink with the walk.
Outcome TreeWriter::addFolder(FileDescriptor& fd, const struct stat& info, const std::string& entryPath,
                              const std::string& diskPath) {
    if (!walkers_) {
        const platform::WalkPlan plan = platform::planWalks(1, kScanDescriptors);
        walkers_ = std::make_unique<platform::SubtreeSharing>(plan.walkers);
    }
    std::string entry = entryPath;
    std::string disk = diskPath;
    std::vector<Level> levels;
    // Shared with the tasks that open the folder's small files.
    std::shared_ptr<const FileDescriptor> folder = std::make_shared<FileDescriptor>(std::move(fd));
    if (auto outcome = enterFolder(folder, info, entry, disk, nullptr, levels); outcome.failed()) return outcome;
    while (!levels.empty()) {
        Level& level = levels.back();
        entry.resize(level.entryLength);
        disk.resize(level.diskLength);
        if (level.next == level.scan.names.size()) {
            if (auto outcome = flushBatch(); outcome.failed()) return outcome;
            dropAhead(level);
            levels.pop_back();
            if (levels.empty()) break; // `folder` is the folder the walk began in
            Level& above = levels.back();
            if (!above.folder)
                above.folder = std::make_shared<FileDescriptor>(reopenParent(folder->get(), above.identity));
            folder = above.folder;
            entry.resize(above.entryLength);
            disk.resize(above.diskLength);
            if (!folder->valid()) return failure(kSourceUnreadable, disk + " was moved while it was being compressed");
            scanAhead(levels);
            continue;
        }
        const std::size_t index = level.next++;
        const std::string& name = level.scan.names[index];
        if (stopRequested()) return failure(kInterrupted, "stopped");
        entry += "/" + name;
        disk += "/" + name;
        const ExaminedName* examined = level.scan.examined.empty() ? nullptr : &level.scan.examined[index];
        struct stat childInfo {};
        if (examined != nullptr) {
            childInfo = examined->info;
            errno = examined->error;
        }
        if (examined != nullptr
                ? examined->error != 0
                : platform::sys::fstatat(folder->get(), name.c_str(), &childInfo, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue; // gone since the listing
            return failure(kSourceUnreadable, "cannot examine " + disk + ": " + systemMessage(errno));
        }
        if (isSkipped(childInfo)) continue;
        if (S_ISLNK(childInfo.st_mode)) {
            if (auto outcome = flushBatch(); outcome.failed()) return outcome;
            std::string target;
            const int linkError = examined != nullptr                                              ? examined->linkError
                                  : readLinkTarget(folder->get(), name.c_str(), childInfo, target) ? 0
                                                                                                   : errno;
            if (linkError != 0)
                return failure(kSourceUnreadable, "cannot read the link " + disk + ": " + systemMessage(linkError));
            if (auto outcome = addLink(childInfo, entry, examined != nullptr ? examined->target : target);
                outcome.failed())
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
        const std::shared_ptr<ScanAhead> ahead = takeAhead(level, index);
        // `level` goes with the next one entered.
        folder = std::make_shared<FileDescriptor>(std::move(child));
        if (auto outcome = enterFolder(folder, childInfo, entry, disk, ahead, levels); outcome.failed()) return outcome;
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
