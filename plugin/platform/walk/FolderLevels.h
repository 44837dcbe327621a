// The folders of a walk from its top down to where it is now, with a bounded
// number of open descriptors whatever the depth: only the nearest levels are
// held open; a level far above is closed, once its entries still to come are
// read, and opened again on the way back up, through ".." of the level below
// it, and checked (device and inode) to be the folder that was left. A tree
// moved meanwhile fails the walk cleanly instead of sending it somewhere else.
// Paths are never built, so no path is ever too long. The one walker of the
// platform layer: tree copy, tree removal, the removal test and the size walk
// all go down through it. Only platform/ uses it.
#pragma once

#include "platform/core/Descriptor.h"
#include "platform/core/DirectoryStream.h"
#include "platform/core/Status.h"

#include <sys/stat.h>

#include <cstddef>
#include <optional>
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

    // Enters `folder` as the deepest level with its entries read as they are
    // taken, through the level's own descriptor, so that memory does not grow
    // with the folder. Only a level closed before it is done (the walk went
    // deeper than the levels it keeps open) keeps its entries still to come.
    // A failed read ends the level's entries; readError() says why.
    void enterStreaming(Descriptor folder, const struct stat& st, std::string name);

    // Enters `folder`, a subfolder of the deepest level, in that level's place,
    // streaming as enterStreaming: the deepest level must have nothing left to
    // walk. A chain of folders is walked with one level whatever its length;
    // the way back up then climbs through as many ".." at once.
    void replaceStreaming(Descriptor folder, const struct stat& st, std::string name);

    // Leaves the deepest level; the one above it is open afterwards. After a
    // failure the levels are good for nothing but to be dropped.
    Status leave();

    size_t depth() const { return levels_.size(); }
    // The deepest level: always open.
    int fd() const { return levels_.back().folder.fd(); }
    const struct stat& status() const { return levels_.back().status; }
    const std::string& name() const { return levels_.back().name; }
    // The deepest level's next entry, or nullptr when all were taken. Valid
    // until the next call on these levels.
    const ListedEntry* nextEntry();
    // Whether the deepest level has entries left after the one taken last.
    bool hasMoreEntries();
    // The system's error number when the deepest level's streamed entries ended
    // on a failed read; 0 when they were read to their end.
    int readError() const { return levels_.back().readError; }

private:
    struct Level {
        Descriptor folder;
        struct stat status;
        std::string name;
        std::vector<ListedEntry> entries; // listed, or read ahead of a stream
        size_t next = 0;
        bool streamed = false;                 // entries still to come from the folder itself
        std::optional<DirectoryStream> stream; // made at the first read, by the thread that reads
        int readError = 0;
        size_t climb = 1; // levels from this one up to the level above it in levels_
    };

    void pushStreaming(Descriptor folder, const struct stat& st, std::string name, size_t climb);
    void closeFarthestOpen();
    static bool readAhead(Level& level);
    static void readRest(Level& level);

    std::vector<Level> levels_;
    size_t openLevels_;
};

} // namespace platform
