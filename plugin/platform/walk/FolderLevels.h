// The folders of a walk from its top down to where it is now, with a bounded
// number of open descriptors whatever the depth: only the nearest levels are
// held open; a level's entries are read when it is entered, so a level far
// above may be closed and is opened again on the way back up, through ".." of
// the level below it, and checked (device and inode) to be the folder that was
// left. A tree moved meanwhile fails the walk cleanly instead of sending it
// somewhere else. Paths are never built, so no path is ever too long.
// Only platform/ uses it.
#pragma once

#include "platform/core/Descriptor.h"
#include "platform/core/Status.h"

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

struct ListedEntry {
    std::string name;
    unsigned char type; // the listing's kind (DT_REG, DT_DIR, ... or DT_UNKNOWN)
};

class FolderLevels {
public:
    // Open levels kept at most by default; deeper walks close the farthest ones.
    static constexpr size_t kOpenLevels = 16;

    // At most `openLevels` (at least 1) levels held open: walks that run side
    // by side share one budget of descriptors.
    explicit FolderLevels(size_t openLevels = kOpenLevels) : openLevels_(openLevels < 1 ? 1 : openLevels) {}

    // Enters `folder` (open for reading, its status `st`) as the deepest level,
    // named `name` in the level above. With `listEntries`, its entries are read now.
    Status enter(Descriptor folder, const struct stat& st, std::string name, bool listEntries);

    // Leaves the deepest level; the one above it is open afterwards.
    Status leave();

    size_t depth() const { return levels_.size(); }
    // The deepest level: always open.
    int fd() const { return levels_.back().folder.fd(); }
    const struct stat& status() const { return levels_.back().status; }
    const std::string& name() const { return levels_.back().name; }
    // The deepest level's next entry, or nullptr when all were taken.
    const ListedEntry* nextEntry();
    // Whether the deepest level has entries left after the one taken last.
    bool hasMoreEntries() const { return levels_.back().next < levels_.back().entries.size(); }

private:
    struct Level {
        Descriptor folder;
        struct stat status;
        std::string name;
        std::vector<ListedEntry> entries;
        size_t next = 0;
    };
    std::vector<Level> levels_;
    size_t openLevels_;
};

} // namespace platform
