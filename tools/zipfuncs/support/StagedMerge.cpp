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
#include <memory>
#include <optional>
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

// Freeing a file's blocks is most of what replacing it costs (ext4 frees
// them as it journals, and discards them where it is mounted so), and it
// runs side by side on several threads; more than this gain little.
constexpr unsigned kMostRemovers = 8;

class Merger {
public:
    Merger(const struct stat& staging, std::string destination, mode_t readers)
        : staging_{staging.st_dev, staging.st_ino, true}, destination_(std::move(destination)), readers_(readers) {}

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
            !renameInto(walk.staged.get(), walk.present.get(), name, stagedInfo))
            return failure(writeFailureStatus(errno),
                           "cannot move " + walk.where + name + " into place: " + systemMessage(errno));
        steps_.push_back({walk.levels.back().folder, name, Step::Moved, stagedInfo.st_mode});
        return succeeded();
    }

    // A file that takes the place of the destination's file or link.
    Outcome replaceFile(Walk& walk, const std::string& name, struct stat& stagedInfo) {
        const std::string shown = walk.where + name;
        if (!limitReaders(walk.staged.get(), name, stagedInfo))
            return failure(writeFailureStatus(errno), "cannot set the mode of " + shown + ": " + systemMessage(errno));
        const Replaced replaced = replaceWith(walk.staged.get(), walk.present.get(), name);
        if (replaced == Replaced::No)
            return failure(writeFailureStatus(errno),
                           "cannot replace " + destination_ + shown + ": " + systemMessage(errno));
        steps_.push_back({walk.levels.back().folder, name,
                          replaced == Replaced::Exchanged ? Step::Exchanged : Step::Replaced, stagedInfo.st_mode});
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

    // One step that changed the destination: in the folder `folder` (of
    // folders_), the item `name` was moved in, or exchanged with the file there,
    // or renamed over it.
    struct Step {
        enum Kind { Moved, Exchanged, Replaced };
        std::uint32_t folder; // in folders_
        std::string name;
        Kind kind;
        mode_t mode;
    };

    FileIdentity staging_;
    std::string destination_;
    mode_t readers_;
    // The folders the walk entered, by their shown path ("a/b/"; "" for the
    // top), each once: the steps name theirs by its place here, so that a
    // million steps do not each keep a copy of it.
    std::vector<std::string> folders_;
    std::vector<Step> steps_;
};

void Merger::removeReplaced(int stagingTop) {
    std::unique_ptr<WorkerPool> removers;
    std::shared_ptr<FileDescriptor> folder;
    std::optional<std::uint32_t> folderOpen;
    for (const Step& step : steps_) {
        if (step.kind != Step::Exchanged) continue;
        if (folderOpen != step.folder) {
            folder = std::make_shared<FileDescriptor>(openBelow(stagingTop, folders_[step.folder]));
            folderOpen = step.folder;
        }
        // What cannot be removed here goes with the staging folder.
        if (!folder->valid()) continue;
        if (!removers) removers = std::make_unique<WorkerPool>(std::min(allowedProcessors(), kMostRemovers));
        removers->run([folder, name = step.name] { sys::unlinkat(folder->get(), name.c_str(), 0); });
    }
    if (removers) removers->waitUntilIdle();
}

void Merger::takeBack(int stagingTop, int destinationTop) {
    FileDescriptor staged, present;
    std::optional<std::uint32_t> folderOpen;
    for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
        if (step->kind == Step::Replaced) continue; // the old file is gone: the new one stays, whole
        if (folderOpen != step->folder) {
            staged = openBelow(stagingTop, folders_[step->folder]);
            present = openBelow(destinationTop, folders_[step->folder]);
            folderOpen = step->folder;
        }
        if (!staged.valid() || !present.valid()) continue;
        if (step->kind == Step::Exchanged) {
            (void)renameAt(staged.get(), step->name.c_str(), present.get(), step->name.c_str(), RenameMode::Exchange);
            continue;
        }
        struct stat info {};
        info.st_mode = step->mode;
        (void)renameInto(present.get(), staged.get(), step->name, info);
    }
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
    Merger merger(stagingInfo, shownDestination, readers);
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
