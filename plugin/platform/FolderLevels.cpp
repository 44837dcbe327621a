// The levels of a deep walk.
#include "platform/FolderLevels.h"

#include "platform/SystemCalls.h"

#include <cerrno>
#include <utility>

namespace platform {
namespace {

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace

Status listFolder(int folder, std::vector<ListedEntry>& entries) {
    // A descriptor of its own: the stream owns it and its reading position.
    const int fd = sys::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return lastFailure();
    // From here the stream owns the descriptor and closedir closes it; only when fdopendir fails
    // must it be closed here, after errno is saved.
    DIR* stream = sys::fdopendir(fd);
    if (stream == nullptr) {
        const int code = errno;
        sys::close(fd);
        return failure(code);
    }
    int code = 0;
    while (true) {
        const struct dirent* entry = sys::readdir(stream);
        if (entry == nullptr) {
            code = errno;
            break;
        }
        if (isDotOrDotDot(entry->d_name)) continue;
        entries.push_back(ListedEntry{entry->d_name, entry->d_type});
    }
    sys::closedir(stream);
    return code == 0 ? success() : failure(code);
}

// The listing comes before the push, so a folder that cannot be listed leaves the stack as it was.
Status FolderLevels::enter(Descriptor folder, const struct stat& st, std::string name, bool listEntries) {
    Level level{std::move(folder), st, std::move(name), {}, 0};
    if (listEntries) {
        if (Status listed = listFolder(level.folder.fd(), level.entries); !listed.ok()) return listed;
    }
    levels_.push_back(std::move(level));
    // Bounds the descriptors a deep walk holds: with openLevels_ at 3, entering a fourth level
    // closes level 0, whose entries and status stay in memory.
    if (levels_.size() > openLevels_) levels_[levels_.size() - 1 - openLevels_].folder.close();
    return success();
}

Status FolderLevels::leave() {
    if (levels_.size() >= 2) {
        Level& above = levels_[levels_.size() - 2];
        if (!above.folder.isOpen()) {
            // The way back up goes through the folder being left, so this must happen before the
            // pop; on failure that level stays on the stack.
            Descriptor reopened(sys::openat(fd(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!reopened.isOpen()) return lastFailure();
            struct stat st {};
            if (sys::fstat(reopened.fd(), &st) != 0) return lastFailure();
            // If the tree was moved meanwhile, ".." leads to another folder; device and inode are
            // compared with those given on entry.
            if (st.st_dev != above.status.st_dev || st.st_ino != above.status.st_ino) return treeChanged();
            above.folder = std::move(reopened);
        }
    }
    levels_.pop_back();
    return success();
}

// Needs at least one level. The position is kept per level, so a listing resumes after a subfolder
// is left; the pointer dies with its level.
const ListedEntry* FolderLevels::nextEntry() {
    Level& level = levels_.back();
    if (level.next >= level.entries.size()) return nullptr;
    return &level.entries[level.next++];
}

} // namespace platform
