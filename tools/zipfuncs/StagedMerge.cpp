// The commit step of an expansion, done with *at() calls on folder descriptors
// so that no path is resolved twice.
#include "StagedMerge.h"

#include "SystemFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

class Merger {
public:
    Merger(const struct stat& staging, std::string destination)
        : staging_{staging.st_dev, staging.st_ino, true}, destination_(std::move(destination)) {}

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
            std::size_t whereLength = 0; // of the shown path of this folder
        };
        std::string where;
        std::vector<Level> levels;
        levels.push_back({identityOf(staged.get()), identityOf(present.get()), namesIn(staged.get()), 0, 0});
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
                    return failure(kWriteFailed, "cannot examine " + destination_ + shown + ": " + systemMessage(errno));
                if (move && !renameInto(staged.get(), present.get(), name, stagedInfo))
                    return failure(writeFailureStatus(errno), "cannot move " + shown + " into place: " +
                                                                  systemMessage(errno));
                continue;
            }
            const bool stagedFolder = S_ISDIR(stagedInfo.st_mode);
            const bool presentFolder = S_ISDIR(presentInfo.st_mode);
            if (staging_.matches(presentInfo) || stagedFolder != presentFolder)
                return failure(kDestinationInTheWay, "the archive's " + std::string(stagedFolder ? "folder " : "file ") +
                                                         shown + " meets a " + (presentFolder ? "folder" : "file") +
                                                         " of that name in the destination");
            if (!stagedFolder) {
                if (move && !renameInto(staged.get(), present.get(), name, stagedInfo))
                    return failure(writeFailureStatus(errno), "cannot replace " + destination_ + shown + ": " +
                                                                  systemMessage(errno));
                continue;
            }
            // A folder that is already there keeps its mode, owner and times:
            // only what the archive adds inside it changes.
            FileDescriptor stagedChild = openFolderAt(staged.get(), name);
            FileDescriptor presentChild = openFolderAt(present.get(), name);
            if (!stagedChild.valid() || !presentChild.valid())
                return failure(kWriteFailed, "cannot open the folder " + destination_ + shown + ": " +
                                                 systemMessage(errno));
            // Its items leave it, whatever mode the archive gave it; it is removed afterwards.
            ::fchmod(stagedChild.get(), 0700);
            staged = std::move(stagedChild);
            present = std::move(presentChild);
            where = shown + "/";
            levels.push_back(
                {identityOf(staged.get()), identityOf(present.get()), namesIn(staged.get()), 0, where.size()});
        }
        return succeeded();
    }

private:
    static bool renameInto(int fromFd, int toFd, const std::string& name, const struct stat& staged) {
        if (::renameat(fromFd, name.c_str(), toFd, name.c_str()) == 0) return true;
        // A folder that changes parent must be writable to be moved; the
        // archive may have made it read-only.
        if (errno != EACCES || !S_ISDIR(staged.st_mode) || (staged.st_mode & S_IWUSR)) return false;
        if (::fchmodat(fromFd, name.c_str(), (staged.st_mode & 07777) | S_IWUSR, 0) != 0) return false;
        if (::renameat(fromFd, name.c_str(), toFd, name.c_str()) != 0) return false;
        ::fchmodat(toFd, name.c_str(), staged.st_mode & 07777, 0);
        return true;
    }

    FileIdentity staging_;
    std::string destination_;
};

} // namespace

Outcome mergeStagedTree(const std::string& stagingFolder, const std::string& destinationFolder) {
    FileDescriptor staged(::open(stagingFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    FileDescriptor destination(::open(destinationFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!staged.valid() || !destination.valid())
        return failure(kWriteFailed, "cannot open the destination folder " + destinationFolder + ": " +
                                         systemMessage(errno));
    struct stat stagingInfo {};
    if (::fstat(staged.get(), &stagingInfo) != 0)
        return failure(kWriteFailed, "cannot examine the staging folder: " + systemMessage(errno));
    std::string shownDestination = destinationFolder.back() == '/' ? destinationFolder : destinationFolder + "/";
    Merger merger(stagingInfo, shownDestination);
    if (auto outcome = merger.merge(staged, destination, false); outcome.failed()) return outcome;
    return merger.merge(staged, destination, true);
}

} // namespace zipfuncs
