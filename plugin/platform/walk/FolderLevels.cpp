// The levels of a deep walk.
#include "platform/walk/FolderLevels.h"

#include "platform/core/SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

namespace platform {
namespace {

// "../" repeated, within the longest path one call takes.
constexpr size_t kMostClimbPerCall = (PATH_MAX - 1) / 3;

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

// The folder `levels` levels above `deepest`, through "..", open for reading;
// not open (errno says why) when it could not be reached. A climb longer than
// one call takes closes `deepest` after its first step, which is left anyway,
// so that it never holds more than one descriptor on top of the levels.
Descriptor climbFrom(Descriptor& deepest, size_t levels) {
    if (levels == 1) return Descriptor(sys::openat(deepest.fd(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Descriptor reached;
    std::string up;
    while (levels > 0) {
        const size_t now = std::min(levels, kMostClimbPerCall);
        levels -= now;
        up.clear();
        for (size_t i = 0; i < now; ++i)
            up += i == 0 ? ".." : "/..";
        // Only the last step is read; the ones on the way are mere places.
        const int flags = (levels == 0 ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC;
        const int base = reached.isOpen() ? reached.fd() : deepest.fd();
        Descriptor next(sys::openat(base, up.c_str(), flags));
        if (!next.isOpen()) return {};
        reached = std::move(next);
        if (levels > 0) deepest.close();
    }
    return reached;
}

} // namespace

Status FolderLevels::enter(Descriptor folder, const struct stat& st, std::string name, bool listEntries) {
    Level level{std::move(folder), st, std::move(name), {}, 0, false, std::nullopt, 0, 1};
    if (listEntries) {
        if (Status listed = listFolder(level.folder.fd(), level.entries); !listed.ok()) return listed;
    }
    levels_.push_back(std::move(level));
    closeFarthestOpen();
    return success();
}

void FolderLevels::enterStreaming(Descriptor folder, const struct stat& st, std::string name) {
    pushStreaming(std::move(folder), st, std::move(name), 1);
    closeFarthestOpen();
}

void FolderLevels::replaceStreaming(Descriptor folder, const struct stat& st, std::string name) {
    // As many levels open as before: the one replaced goes.
    const size_t climb = levels_.back().climb + 1;
    levels_.pop_back();
    pushStreaming(std::move(folder), st, std::move(name), climb);
}

void FolderLevels::pushStreaming(Descriptor folder, const struct stat& st, std::string name, size_t climb) {
    Level& level = levels_.emplace_back();
    level.folder = std::move(folder);
    level.status = st;
    level.name = std::move(name);
    level.streamed = true;
    level.climb = climb;
}

// The open levels are always the deepest ones: one too many, and the farthest
// of them is read to its end and closed.
void FolderLevels::closeFarthestOpen() {
    if (levels_.size() <= openLevels_) return;
    Level& farthest = levels_[levels_.size() - 1 - openLevels_];
    readRest(farthest);
    farthest.folder.close();
}

Status FolderLevels::leave() {
    if (levels_.size() >= 2) {
        Level& above = levels_[levels_.size() - 2];
        if (!above.folder.isOpen()) {
            Descriptor reopened = climbFrom(levels_.back().folder, levels_.back().climb);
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
    if (level.next >= level.entries.size() && !readAhead(level)) return nullptr;
    return &level.entries[level.next++];
}

bool FolderLevels::hasMoreEntries() {
    Level& level = levels_.back();
    return level.next < level.entries.size() || readAhead(level);
}

// One more entry of a streamed level, in place of those already taken.
bool FolderLevels::readAhead(Level& level) {
    if (!level.streamed) return false;
    if (!level.stream) level.stream.emplace(level.folder.fd());
    level.entries.clear();
    level.next = 0;
    FolderEntry entry{};
    if (level.stream->next(entry)) {
        level.entries.push_back(ListedEntry{entry.name, entry.type});
        return true;
    }
    level.readError = level.stream->error();
    level.stream.reset();
    level.streamed = false;
    return false;
}

// Keeps the entries still to come of a streamed level that is to be closed.
void FolderLevels::readRest(Level& level) {
    if (!level.streamed) return;
    if (!level.stream) level.stream.emplace(level.folder.fd());
    level.entries.erase(level.entries.begin(), level.entries.begin() + static_cast<std::ptrdiff_t>(level.next));
    level.next = 0;
    FolderEntry entry{};
    while (level.stream->next(entry))
        level.entries.push_back(ListedEntry{entry.name, entry.type});
    level.readError = level.stream->error();
    level.stream.reset();
    level.streamed = false;
}

} // namespace platform
