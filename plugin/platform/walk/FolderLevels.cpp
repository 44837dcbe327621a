// The levels of a deep walk.
#include "platform/walk/FolderLevels.h"

#include "platform/core/DirectoryStream.h"
#include "platform/core/SystemCalls.h"

#include <cerrno>
#include <utility>

namespace platform {
namespace {

// The entries of the open folder, "." and ".." left out.
Status listFolder(int folder, std::vector<ListedEntry>& entries) {
    // A descriptor of its own, read from its start.
    const Descriptor own(sys::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!own.isOpen()) return lastFailure();
    DirectoryStream stream(own.fd());
    FolderEntry entry{};
    while (stream.next(entry))
        entries.push_back(ListedEntry{entry.name, entry.type});
    return stream.error() == 0 ? success() : failure(stream.error());
}

} // namespace

Status FolderLevels::enter(Descriptor folder, const struct stat& st, std::string name, bool listEntries) {
    Level level{std::move(folder), st, std::move(name), {}, 0};
    if (listEntries) {
        if (Status listed = listFolder(level.folder.fd(), level.entries); !listed.ok()) return listed;
    }
    levels_.push_back(std::move(level));
    if (levels_.size() > openLevels_) levels_[levels_.size() - 1 - openLevels_].folder.close();
    return success();
}

Status FolderLevels::leave() {
    if (levels_.size() >= 2) {
        Level& above = levels_[levels_.size() - 2];
        if (!above.folder.isOpen()) {
            Descriptor reopened(sys::openat(fd(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!reopened.isOpen()) return lastFailure();
            struct stat st {};
            if (sys::fstat(reopened.fd(), &st) != 0) return lastFailure();
            if (st.st_dev != above.status.st_dev || st.st_ino != above.status.st_ino) return treeChanged();
            above.folder = std::move(reopened);
        }
    }
    levels_.pop_back();
    return success();
}

const ListedEntry* FolderLevels::nextEntry() {
    Level& level = levels_.back();
    if (level.next >= level.entries.size()) return nullptr;
    return &level.entries[level.next++];
}

} // namespace platform
