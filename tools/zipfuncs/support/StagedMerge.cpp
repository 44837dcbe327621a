// The commit step of an expansion, done with *at() calls on folder descriptors
// so that no path is resolved twice. Every step that changes the destination
// is noted, so that a failure half way takes each one back: the items moved in
// go back to the staging folder, the files exchanged are exchanged again.
#include "support/StagedMerge.h"

#include "support/SystemFiles.h"
#include "support/WorkerPool.h"

#include "platform/core/SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zipfuncs {
namespace {

namespace sys = platform::sys;
using platform::RenameMode;

FileDescriptor openFolderAt(int folderFd, const std::string& name) {
    return FileDescriptor(sys::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The folder `relative` ("a/b/", or "" for the top) below the open folder
// `top`, entered one name at a time without following links.
FileDescriptor openBelow(int top, const std::string& relative) {
    FileDescriptor folder(sys::openat(top, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t start = 0; folder.valid() && start < relative.size();) {
        const std::size_t slash = relative.find('/', start);
        const std::size_t end = slash == std::string::npos ? relative.size() : slash;
        folder = openFolderAt(folder.get(), relative.substr(start, end - start));
        start = end + 1;
    }
    return folder;
}

// One step that changed the destination: in the folder `folder` (of the
// walk's folders), the item `name` was moved in, or exchanged with the file
// there, or renamed over it.
struct Step {
    enum Kind : unsigned char { Moved, Exchanged, Replaced };
    std::uint32_t folder;
    std::string name;
    Kind kind;
    mode_t mode;
};

// The steps of a move, in the order taken. The first thousand are kept
// here; past those they go, a buffer at a time, to an unnamed file in the
// staging folder (O_TMPFILE: nothing the walk could meet), so that a million
// replaced files take a few buffers instead of a million names. Where the
// file system makes no unnamed files they all stay here. A step is noted
// before it is taken: a step that cannot be noted is never taken, so that
// every step taken can be taken back.
class StepLog {
public:
    explicit StepLog(int stagingTop) : stagingTop_(stagingTop) {}

    // False, errno set, when the step cannot be noted.
    bool note(std::uint32_t folder, const std::string& name, Step::Kind kind, mode_t mode) {
        if (!spilling_ && memory_.size() == kInMemory) startSpilling();
        if (!spilling_) {
            memory_.push_back({folder, name, kind, mode});
            return true;
        }
        const std::size_t length = kHeader + name.size() + 4;
        if (buffer_.size() + length > kBuffer && !flush()) return false;
        putRecord(folder, name, kind, mode);
        return true;
    }
    // The step noted last was taken as `kind`.
    void settle(Step::Kind kind) {
        if (!spilling_)
            memory_.back().kind = kind;
        else
            buffer_[lastRecord_ + 8] = static_cast<char>(kind);
    }
    // The step noted last was not taken.
    void forget() {
        if (!spilling_)
            memory_.pop_back();
        else
            buffer_.resize(lastRecord_);
    }

    void forEach(const std::function<void(const Step&)>& visit) {
        for (const Step& step : memory_)
            visit(step);
        Step step;
        for (std::uint64_t at = 0; at < total();) {
            const std::size_t length = readRecordAt(at, step, true);
            if (length == 0) return;
            visit(step);
            at += length;
        }
    }
    void forEachBackward(const std::function<void(const Step&)>& visit) {
        Step step;
        for (std::uint64_t end = total(); end > 0;) {
            const unsigned char* trailer = bytesAt(end - 4, 4, false);
            if (trailer == nullptr) break;
            const std::uint64_t length = kHeader + le32(trailer) + 4;
            if (length > end || readRecordAt(end - length, step, false) != length) break;
            visit(step);
            end -= length;
        }
        for (auto it = memory_.rbegin(); it != memory_.rend(); ++it)
            visit(*it);
    }
    void clear() {
        memory_.clear();
        buffer_.clear();
        fileEnd_ = 0;
    }

private:
    static constexpr std::size_t kInMemory = 1024;
    static constexpr std::size_t kBuffer = 16 << 10; // a record is at most 13 + 255 + 4 bytes
    static constexpr std::size_t kHeader = 13;       // name length, folder, kind, mode

    static std::uint32_t le32(const unsigned char* p) {
        return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
    }
    void put32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            buffer_ += static_cast<char>((value >> (8 * i)) & 0xff);
    }
    void putRecord(std::uint32_t folder, const std::string& name, Step::Kind kind, mode_t mode) {
        lastRecord_ = buffer_.size();
        put32(static_cast<std::uint32_t>(name.size()));
        put32(folder);
        buffer_ += static_cast<char>(kind);
        put32(static_cast<std::uint32_t>(mode));
        buffer_ += name;
        put32(static_cast<std::uint32_t>(name.size()));
    }
    void startSpilling() {
        file_ = FileDescriptor(sys::openat(stagingTop_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (!file_.valid()) return; // they stay in memory
        spilling_ = true;
        buffer_.reserve(kBuffer);
    }
    bool flush() {
        if (!writeFullyAt(file_.get(), buffer_.data(), buffer_.size(), fileEnd_)) return false;
        fileEnd_ += buffer_.size();
        buffer_.clear();
        window_.clear();
        return true;
    }
    std::uint64_t total() const { return spilling_ ? fileEnd_ + buffer_.size() : 0; }

    // `size` bytes of the spilled steps at `at`, from the file or the buffer.
    const unsigned char* bytesAt(std::uint64_t at, std::size_t size, bool forward) {
        if (at >= fileEnd_) return reinterpret_cast<const unsigned char*>(buffer_.data()) + (at - fileEnd_);
        if (at + size > fileEnd_) return nullptr; // a record never spans the file and the buffer
        if (at < windowStart_ || at + size > windowStart_ + window_.size()) {
            const std::uint64_t start = forward ? at : (at + size > kBuffer ? at + size - kBuffer : 0);
            window_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kBuffer, fileEnd_ - start)));
            if (!readFullyAt(file_.get(), window_.data(), window_.size(), start)) {
                window_.clear();
                return nullptr;
            }
            windowStart_ = start;
        }
        return window_.data() + (at - windowStart_);
    }
    // The record at `at` into `step`: its length, or 0 when it cannot be read.
    std::size_t readRecordAt(std::uint64_t at, Step& step, bool forward) {
        const unsigned char* header = bytesAt(at, kHeader, forward);
        if (header == nullptr) return 0;
        const std::size_t nameLength = le32(header);
        const std::size_t length = kHeader + nameLength + 4;
        const unsigned char* record = bytesAt(at, length, forward);
        if (record == nullptr) return 0;
        step.folder = le32(record + 4);
        step.kind = static_cast<Step::Kind>(record[8]);
        step.mode = static_cast<mode_t>(le32(record + 9));
        step.name.assign(reinterpret_cast<const char*>(record + kHeader), nameLength);
        return length;
    }

    int stagingTop_;
    std::vector<Step> memory_;
    bool spilling_ = false;
    FileDescriptor file_;
    std::uint64_t fileEnd_ = 0;
    std::string buffer_;
    std::size_t lastRecord_ = 0;
    std::vector<unsigned char> window_;
    std::uint64_t windowStart_ = 0;
};

// Freeing a file's blocks is most of what replacing it costs (ext4 frees
// them as it journals, and discards them where it is mounted so), and it
// runs side by side on several threads; more than this gain little.
constexpr unsigned kMostRemovers = 8;

class Merger {
public:
    Merger(const struct stat& staging, int stagingTop, std::string destination, mode_t readers)
        : staging_{staging.st_dev, staging.st_ino, true}, destination_(std::move(destination)), readers_(readers),
          steps_(stagingTop) {}

    // The replaced files, left in the staging folder by the exchanges, removed
    // on other threads once every item is in place; this waits for them.
    void removeReplaced(int stagingTop);

    // Every step of the move taken back, the last first: what was moved in goes
    // back to the staging folder and the files exchanged go back to their
    // places. A step that cannot be taken back leaves that item as the move
    // left it: new or old, whole.
    void takeBack(int stagingTop, int destinationTop);

    // Walks the staged tree; with `move` false it only checks. Depth first
    // without recursion: only the deepest pair of folders is open, and the
    // walk comes back to a pair through "..", so any depth takes the same few
    // descriptors; `staged` and `present` may come back as other descriptors
    // of the same folders.
    Outcome merge(FileDescriptor& staged, FileDescriptor& present, bool move) {
        Walk walk{staged, present, move, {}, {}};
        folders_.assign(1, std::string());
        walk.levels.push_back({identityOf(staged.get()), identityOf(present.get()), {}, 0, 0, 0});
        // A listing cut short would put part of the expansion in place as if it were all of it.
        if (!listNames(staged.get(), walk.levels.back().names))
            return failure(writeFailureStatus(errno), "cannot list the expanded items: " + systemMessage(errno));
        while (!walk.levels.empty()) {
            Level& level = walk.levels.back();
            walk.where.resize(level.whereLength);
            if (level.next == level.names.size()) {
                if (auto outcome = climbBack(walk); outcome.failed()) return outcome;
                continue;
            }
            const std::string name = level.names[level.next++];
            if (auto outcome = mergeItem(walk, name); outcome.failed()) return outcome;
        }
        return succeeded();
    }

private:
    // One folder of the walk: the pair it stands for, its staged names and
    // the next of them to take.
    struct Level {
        FileIdentity staged;
        FileIdentity present;
        std::vector<std::string> names;
        std::size_t next = 0;
        std::size_t whereLength = 0; // of the shown path of this folder
        std::uint32_t folder = 0;    // its place in folders_
    };
    struct Walk {
        FileDescriptor& staged;
        FileDescriptor& present;
        bool move;
        std::string where; // the shown path of the current folder, relative ("a/b/")
        std::vector<Level> levels;
    };

    // The folder of the walk is done: back to the pair above it.
    Outcome climbBack(Walk& walk) const {
        walk.levels.pop_back();
        if (walk.levels.empty()) return succeeded();
        walk.staged = reopenParent(walk.staged.get(), walk.levels.back().staged);
        walk.present = reopenParent(walk.present.get(), walk.levels.back().present);
        walk.where.resize(walk.levels.back().whereLength);
        if (!walk.staged.valid() || !walk.present.valid())
            return failure(kWriteFailed, "the folder " + destination_ + walk.where +
                                             " was moved away while the expansion was put in place");
        return succeeded();
    }

    // One staged item against what the destination holds of its name.
    Outcome mergeItem(Walk& walk, const std::string& name) {
        const std::string shown = walk.where + name;
        struct stat stagedInfo {};
        if (sys::fstatat(walk.staged.get(), name.c_str(), &stagedInfo, AT_SYMLINK_NOFOLLOW) != 0)
            return failure(kWriteFailed, "the expanded item " + shown + " vanished: " + systemMessage(errno));
        struct stat presentInfo {};
        if (sys::fstatat(walk.present.get(), name.c_str(), &presentInfo, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return failure(kWriteFailed, "cannot examine " + destination_ + shown + ": " + systemMessage(errno));
            return walk.move ? placeNew(walk, name, stagedInfo) : succeeded();
        }
        const bool stagedFolder = S_ISDIR(stagedInfo.st_mode);
        const bool presentFolder = S_ISDIR(presentInfo.st_mode);
        if (staging_.matches(presentInfo) || stagedFolder != presentFolder)
            return failure(kDestinationInTheWay, "the archive's " + std::string(stagedFolder ? "folder " : "file ") +
                                                     shown + " meets a " + (presentFolder ? "folder" : "file") +
                                                     " of that name in the destination");
        if (stagedFolder) return descend(walk, name);
        return walk.move ? replaceFile(walk, name, stagedInfo) : succeeded();
    }

    // An item the destination does not hold: renamed in, whole.
    Outcome placeNew(Walk& walk, const std::string& name, struct stat& stagedInfo) {
        if (!limitReaders(walk.staged.get(), name, stagedInfo) ||
            !steps_.note(walk.levels.back().folder, name, Step::Moved, stagedInfo.st_mode))
            return failure(writeFailureStatus(errno),
                           "cannot move " + walk.where + name + " into place: " + systemMessage(errno));
        if (!renameInto(walk.staged.get(), walk.present.get(), name, stagedInfo)) {
            const int error = errno;
            steps_.forget();
            return failure(writeFailureStatus(error),
                           "cannot move " + walk.where + name + " into place: " + systemMessage(error));
        }
        return succeeded();
    }

    // A file that takes the place of the destination's file or link.
    Outcome replaceFile(Walk& walk, const std::string& name, struct stat& stagedInfo) {
        const std::string shown = walk.where + name;
        if (!limitReaders(walk.staged.get(), name, stagedInfo))
            return failure(writeFailureStatus(errno), "cannot set the mode of " + shown + ": " + systemMessage(errno));
        if (!steps_.note(walk.levels.back().folder, name, Step::Exchanged, stagedInfo.st_mode))
            return failure(writeFailureStatus(errno),
                           "cannot replace " + destination_ + shown + ": " + systemMessage(errno));
        const Replaced replaced = replaceWith(walk.staged.get(), walk.present.get(), name);
        if (replaced == Replaced::No) {
            const int error = errno;
            steps_.forget();
            return failure(writeFailureStatus(error),
                           "cannot replace " + destination_ + shown + ": " + systemMessage(error));
        }
        steps_.settle(replaced == Replaced::Exchanged ? Step::Exchanged : Step::Replaced);
        return succeeded();
    }

    // A folder that is already there keeps its mode, owner and times: the
    // walk goes into it, and only what the archive adds inside it changes.
    Outcome descend(Walk& walk, const std::string& name) {
        const std::string shown = walk.where + name;
        FileDescriptor stagedChild = openFolderAt(walk.staged.get(), name);
        FileDescriptor presentChild = openFolderAt(walk.present.get(), name);
        if (!stagedChild.valid() || !presentChild.valid())
            return failure(kWriteFailed,
                           "cannot open the folder " + destination_ + shown + ": " + systemMessage(errno));
        // Its items leave it, whatever mode the archive gave it; it is removed
        // afterwards. Refused, the archive's read-only folder would hold them.
        if (sys::fchmod(stagedChild.get(), 0700) != 0)
            return failure(writeFailureStatus(errno),
                           "cannot open the expanded folder " + shown + ": " + systemMessage(errno));
        walk.staged = std::move(stagedChild);
        walk.present = std::move(presentChild);
        walk.where = shown + "/";
        folders_.push_back(walk.where);
        walk.levels.push_back({identityOf(walk.staged.get()),
                               identityOf(walk.present.get()),
                               {},
                               0,
                               walk.where.size(),
                               static_cast<std::uint32_t>(folders_.size() - 1)});
        if (!listNames(walk.staged.get(), walk.levels.back().names))
            return failure(writeFailureStatus(errno),
                           "cannot list the expanded folder " + shown + ": " + systemMessage(errno));
        return succeeded();
    }

    // Narrows the mode of a staged item about to be put into place to those
    // who may read the archive. The staging folder is private, so the item
    // is never in place with a wider mode.
    bool limitReaders(int stagedFd, const std::string& name, struct stat& stagedInfo) const {
        if (S_ISLNK(stagedInfo.st_mode)) return true; // a link's mode means nothing
        const mode_t mode = stagedInfo.st_mode & 07777;
        if ((mode & readers_) == mode) return true;
        if (sys::fchmodat(stagedFd, name.c_str(), mode & readers_, 0) != 0) return false;
        stagedInfo.st_mode = (stagedInfo.st_mode & ~mode_t{07777}) | (mode & readers_);
        return true;
    }

    // The staged file takes the place of the present one, which goes into
    // the staging folder and leaves with it. An exchange, unlike a rename
    // over an existing file, does not make ext4 allocate the new file's
    // blocks at once (its guard against losing a file that replaces another
    // before it is on disk), which would cost as much as a sync per file.
    // Either way the name always holds one whole file, old or new. Where the
    // file system refuses the exchange (FUSE and network file systems answer
    // EINVAL, an overlay EXDEV), the staged file is renamed over the present
    // one, which is then gone for good.
    enum class Replaced { No, Exchanged, Renamed };
    static Replaced replaceWith(int fromFd, int toFd, const std::string& name) {
        if (renameAt(fromFd, name.c_str(), toFd, name.c_str(), RenameMode::Exchange)) return Replaced::Exchanged;
        if (errno != EINVAL && errno != ENOSYS && errno != EXDEV) return Replaced::No;
        return renameAt(fromFd, name.c_str(), toFd, name.c_str(), RenameMode::Replace) ? Replaced::Renamed
                                                                                       : Replaced::No;
    }

    // Never over an item that came meanwhile: that one would be lost.
    static bool renameInto(int fromFd, int toFd, const std::string& name, const struct stat& staged) {
        if (renameAt(fromFd, name.c_str(), toFd, name.c_str(), RenameMode::NoReplace)) return true;
        // A folder that changes parent must be writable to be moved; the
        // archive may have made it read-only.
        if (errno != EACCES || !S_ISDIR(staged.st_mode) || (staged.st_mode & S_IWUSR)) return false;
        if (sys::fchmodat(fromFd, name.c_str(), (staged.st_mode & 07777) | S_IWUSR, 0) != 0) return false;
        if (!renameAt(fromFd, name.c_str(), toFd, name.c_str(), RenameMode::NoReplace)) {
            const int renameError = errno;
            (void)sys::fchmodat(fromFd, name.c_str(), staged.st_mode & 07777, 0); // it is removed with the staging
            errno = renameError;
            return false;
        }
        // The folder is in place; without its own mode it would be writable by
        // its owner where the archive says it is not: the move fails, and this
        // step is taken back at once.
        if (sys::fchmodat(toFd, name.c_str(), staged.st_mode & 07777, 0) == 0) return true;
        const int modeError = errno;
        if (renameAt(toFd, name.c_str(), fromFd, name.c_str(), RenameMode::NoReplace))
            (void)sys::fchmodat(fromFd, name.c_str(), staged.st_mode & 07777, 0); // it is removed with the staging
        errno = modeError;
        return false;
    }

    FileIdentity staging_;
    std::string destination_;
    mode_t readers_;
    // The folders the walk entered, by their shown path ("a/b/"; "" for the
    // top), each once: the steps name theirs by its place here, so that a
    // million steps do not each keep a copy of it.
    std::vector<std::string> folders_;
    StepLog steps_;
};

void Merger::removeReplaced(int stagingTop) {
    std::unique_ptr<WorkerPool> removers;
    // A folder's names a batch at a time, and only a few batches waiting:
    // removing is slower than listing, and a million waiting names would
    // take the memory the steps were kept out of.
    constexpr std::size_t kBatch = 64;
    std::deque<std::future<void>> waiting;
    std::shared_ptr<FileDescriptor> folder;
    std::optional<std::uint32_t> folderOpen;
    std::vector<std::string> batch;
    const auto hand = [&] {
        if (batch.empty()) return;
        if (!removers) removers = std::make_unique<WorkerPool>(std::min(allowedProcessors(), kMostRemovers));
        waiting.push_back(removers->submit([folder, names = std::move(batch)] {
            for (const std::string& name : names)
                sys::unlinkat(folder->get(), name.c_str(), 0);
        }));
        batch.clear();
        while (waiting.size() > 2 * static_cast<std::size_t>(removers->threads())) {
            waiting.front().wait();
            waiting.pop_front();
        }
    };
    steps_.forEach([&](const Step& step) {
        if (step.kind != Step::Exchanged) return;
        if (folderOpen != step.folder) {
            hand();
            folder = std::make_shared<FileDescriptor>(openBelow(stagingTop, folders_[step.folder]));
            folderOpen = step.folder;
        }
        // What cannot be removed here goes with the staging folder.
        if (!folder->valid()) return;
        batch.push_back(step.name);
        if (batch.size() == kBatch) hand();
    });
    hand();
    for (auto& removal : waiting)
        removal.wait();
}

void Merger::takeBack(int stagingTop, int destinationTop) {
    FileDescriptor staged, present;
    std::optional<std::uint32_t> folderOpen;
    steps_.forEachBackward([&](const Step& step) {
        if (step.kind == Step::Replaced) return; // the old file is gone: the new one stays, whole
        if (folderOpen != step.folder) {
            staged = openBelow(stagingTop, folders_[step.folder]);
            present = openBelow(destinationTop, folders_[step.folder]);
            folderOpen = step.folder;
        }
        if (!staged.valid() || !present.valid()) return;
        if (step.kind == Step::Exchanged) {
            (void)renameAt(staged.get(), step.name.c_str(), present.get(), step.name.c_str(), RenameMode::Exchange);
            return;
        }
        struct stat info {};
        info.st_mode = step.mode;
        (void)renameInto(present.get(), staged.get(), step.name, info);
    });
    steps_.clear();
}

} // namespace

Outcome mergeStagedTree(const std::string& stagingFolder, const std::string& destinationFolder, mode_t readers) {
    FileDescriptor stagingTop(
        sys::openat(AT_FDCWD, stagingFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    FileDescriptor destinationTop(sys::openat(AT_FDCWD, destinationFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!stagingTop.valid() || !destinationTop.valid())
        return failure(kWriteFailed,
                       "cannot open the destination folder " + destinationFolder + ": " + systemMessage(errno));
    struct stat stagingInfo {};
    if (sys::fstat(stagingTop.get(), &stagingInfo) != 0)
        return failure(kWriteFailed, "cannot examine the staging folder: " + systemMessage(errno));
    std::string shownDestination = destinationFolder.back() == '/' ? destinationFolder : destinationFolder + "/";
    Merger merger(stagingInfo, stagingTop.get(), shownDestination, readers);
    // The walks move these on; the tops stay for taking back and removing.
    FileDescriptor staged(sys::dup(stagingTop.get()));
    FileDescriptor destination(sys::dup(destinationTop.get()));
    if (!staged.valid() || !destination.valid())
        return failure(writeFailureStatus(errno), "cannot open the staging folder: " + systemMessage(errno));
    if (auto outcome = merger.merge(staged, destination, false); outcome.failed()) return outcome;
    staged = FileDescriptor(sys::dup(stagingTop.get()));
    destination = FileDescriptor(sys::dup(destinationTop.get()));
    if (!staged.valid() || !destination.valid())
        return failure(writeFailureStatus(errno), "cannot open the staging folder: " + systemMessage(errno));
    Outcome merged = merger.merge(staged, destination, true);
    if (merged.failed()) {
        merger.takeBack(stagingTop.get(), destinationTop.get());
        return merged;
    }
    merger.removeReplaced(stagingTop.get());
    return merged;
}

} // namespace zipfuncs
