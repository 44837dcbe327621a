// The commit step of an expansion, done with *at() calls on folder descriptors
// so that no path is resolved twice.
#include "StagedMerge.h"

#include "SystemFiles.h"
#include "WorkerPool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

namespace zipfuncs {
namespace {

std::vector<std::string> namesIn(int folderFd) {
    std::vector<std::string> names;
    listNames(folderFd, names);
    return names;
}

FileDescriptor openFolderAt(int folderFd, const std::string& name) {
    return FileDescriptor(::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Freeing a file's blocks is most of what replacing it costs (ext4 frees
// them as it journals, and discards them where it is mounted so), and it
// runs side by side on several threads; more than this gain little.
constexpr unsigned kMostRemovers = 8;

class Merger {
public:
    Merger(const struct stat& staging, std::string destination, mode_t readers)
        : staging_{staging.st_dev, staging.st_ino, true}, destination_(std::move(destination)), readers_(readers) {}

    // The replaced files left in the staging folder are removed on other
    // threads while the walk goes on; this waits for them.
    void finishRemoving() {
        if (removers_) removers_->waitUntilIdle();
    }

    // Walks the staged tree; with `move` false it only checks. Depth first
    // without recursion: only the deepest pair of folders is open, and the
    // walk comes back to a pair through "..", so any depth takes the same few
    // descriptors; `staged` and `present` may come back as other descriptors
    // of the same folders.
    Outcome merge(FileDescriptor& staged, FileDescriptor& present, bool move) {
        struct Level {
            FileIdentity staged;
            FileIdentity present;
            std::vector<std::string> names;
            std::size_t next = 0;
            std::size_t whereLength = 0;                // of the shown path of this folder
            std::shared_ptr<FileDescriptor> forRemoval; // the staged folder, for the removing threads
        };
        std::string where;
        std::vector<Level> levels;
        levels.push_back({identityOf(staged.get()), identityOf(present.get()), namesIn(staged.get()), 0, 0, {}});
        while (!levels.empty()) {
            Level& level = levels.back();
            where.resize(level.whereLength);
            if (level.next == level.names.size()) {
                levels.pop_back();
                if (levels.empty()) break;
                staged = reopenParent(staged.get(), levels.back().staged);
                present = reopenParent(present.get(), levels.back().present);
                where.resize(levels.back().whereLength);
                if (!staged.valid() || !present.valid())
                    return failure(kWriteFailed, "the folder " + destination_ + where +
                                                     " was moved away while the expansion was put in place");
                continue;
            }
            const std::string name = level.names[level.next++];
            const std::string shown = where + name;
            struct stat stagedInfo {};
            if (::fstatat(staged.get(), name.c_str(), &stagedInfo, AT_SYMLINK_NOFOLLOW) != 0)
                return failure(kWriteFailed, "the expanded item " + shown + " vanished: " + systemMessage(errno));
            struct stat presentInfo {};
            if (::fstatat(present.get(), name.c_str(), &presentInfo, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    return failure(kWriteFailed,
                                   "cannot examine " + destination_ + shown + ": " + systemMessage(errno));
                if (move && (!limitReaders(staged.get(), name, stagedInfo) ||
                             !renameInto(staged.get(), present.get(), name, stagedInfo)))
                    return failure(writeFailureStatus(errno),
                                   "cannot move " + shown + " into place: " + systemMessage(errno));
                continue;
            }
            const bool stagedFolder = S_ISDIR(stagedInfo.st_mode);
            const bool presentFolder = S_ISDIR(presentInfo.st_mode);
            if (staging_.matches(presentInfo) || stagedFolder != presentFolder)
                return failure(kDestinationInTheWay, "the archive's " +
                                                         std::string(stagedFolder ? "folder " : "file ") + shown +
                                                         " meets a " + (presentFolder ? "folder" : "file") +
                                                         " of that name in the destination");
            if (!stagedFolder) {
                if (!move) continue;
                if (!limitReaders(staged.get(), name, stagedInfo))
                    return failure(writeFailureStatus(errno),
                                   "cannot set the mode of " + shown + ": " + systemMessage(errno));
                const Replaced replaced = replaceWith(staged.get(), present.get(), name, stagedInfo);
                if (replaced == Replaced::No)
                    return failure(writeFailureStatus(errno),
                                   "cannot replace " + destination_ + shown + ": " + systemMessage(errno));
                if (replaced == Replaced::Exchanged) removeReplaced(level, staged.get(), name);
                continue;
            }
            // A folder that is already there keeps its mode, owner and times:
            // only what the archive adds inside it changes.
            FileDescriptor stagedChild = openFolderAt(staged.get(), name);
            FileDescriptor presentChild = openFolderAt(present.get(), name);
            if (!stagedChild.valid() || !presentChild.valid())
                return failure(kWriteFailed,
                               "cannot open the folder " + destination_ + shown + ": " + systemMessage(errno));
            // Its items leave it, whatever mode the archive gave it; it is removed afterwards.
            ::fchmod(stagedChild.get(), 0700);
            staged = std::move(stagedChild);
            present = std::move(presentChild);
            where = shown + "/";
            levels.push_back(
                {identityOf(staged.get()), identityOf(present.get()), namesIn(staged.get()), 0, where.size(), {}});
        }
        return succeeded();
    }

private:
    // Narrows the mode of a staged item about to be put into place to those
    // who may read the archive. The staging folder is private, so the item
    // is never in place with a wider mode.
    bool limitReaders(int stagedFd, const std::string& name, struct stat& stagedInfo) const {
        if (S_ISLNK(stagedInfo.st_mode)) return true; // a link's mode means nothing
        const mode_t mode = stagedInfo.st_mode & 07777;
        if ((mode & readers_) == mode) return true;
        if (::fchmodat(stagedFd, name.c_str(), mode & readers_, 0) != 0) return false;
        stagedInfo.st_mode = (stagedInfo.st_mode & ~mode_t{07777}) | (mode & readers_);
        return true;
    }

    // The staged file takes the place of the present one, which goes into
    // the staging folder and leaves with it. An exchange, unlike a rename
    // over an existing file, does not make ext4 allocate the new file's
    // blocks at once (its guard against losing a file that replaces another
    // before it is on disk), which would cost as much as a sync per file.
    // Either way the name always holds one whole file, old or new.
    enum class Replaced { No, Exchanged, Renamed };
    static Replaced replaceWith(int fromFd, int toFd, const std::string& name, const struct stat& staged) {
        if (::renameat2(fromFd, name.c_str(), toFd, name.c_str(), RENAME_EXCHANGE) == 0) return Replaced::Exchanged;
        if (errno != EINVAL && errno != ENOSYS) return Replaced::No;
        // A file system without exchange.
        return renameInto(fromFd, toFd, name, staged) ? Replaced::Renamed : Replaced::No;
    }

    // The old file, now at `name` in the staged folder, is removed by a
    // thread of its own; what is left when the walk ends goes with the
    // staging folder. Without a descriptor to spare it is removed here.
    template <typename Level> void removeReplaced(Level& level, int stagedFd, const std::string& name) {
        if (!level.forRemoval) {
            FileDescriptor copy(::fcntl(stagedFd, F_DUPFD_CLOEXEC, 0));
            if (!copy.valid()) {
                ::unlinkat(stagedFd, name.c_str(), 0);
                return;
            }
            level.forRemoval = std::make_shared<FileDescriptor>(std::move(copy));
        }
        if (!removers_) removers_ = std::make_unique<WorkerPool>(std::min(allowedProcessors(), kMostRemovers));
        removers_->run([folder = level.forRemoval, name] { ::unlinkat(folder->get(), name.c_str(), 0); });
    }

    static bool renameInto(int fromFd, int toFd, const std::string& name, const struct stat& staged) {
        if (::renameat(fromFd, name.c_str(), toFd, name.c_str()) == 0) return true;
        // A folder that changes parent must be writable to be moved; the
        // archive may have made it read-only.
        if (errno != EACCES || !S_ISDIR(staged.st_mode) || (staged.st_mode & S_IWUSR)) return false;
        if (::fchmodat(fromFd, name.c_str(), (staged.st_mode & 07777) | S_IWUSR, 0) != 0) return false;
        if (::renameat(fromFd, name.c_str(), toFd, name.c_str()) != 0) return false;
        // Moved all the same when the mode cannot be given back: the owner may still write in it.
        [[maybe_unused]] const int modeBack = ::fchmodat(toFd, name.c_str(), staged.st_mode & 07777, 0);
        return true;
    }

    FileIdentity staging_;
    std::string destination_;
    mode_t readers_;
    std::unique_ptr<WorkerPool> removers_;
};

} // namespace

Outcome mergeStagedTree(const std::string& stagingFolder, const std::string& destinationFolder, mode_t readers) {
    FileDescriptor staged(::open(stagingFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    FileDescriptor destination(::open(destinationFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!staged.valid() || !destination.valid())
        return failure(kWriteFailed,
                       "cannot open the destination folder " + destinationFolder + ": " + systemMessage(errno));
    struct stat stagingInfo {};
    if (::fstat(staged.get(), &stagingInfo) != 0)
        return failure(kWriteFailed, "cannot examine the staging folder: " + systemMessage(errno));
    std::string shownDestination = destinationFolder.back() == '/' ? destinationFolder : destinationFolder + "/";
    Merger merger(stagingInfo, shownDestination, readers);
    if (auto outcome = merger.merge(staged, destination, false); outcome.failed()) return outcome;
    Outcome merged = merger.merge(staged, destination, true);
    merger.finishRemoving();
    return merged;
}

} // namespace zipfuncs
