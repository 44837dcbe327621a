// What the copy of a move across file systems read from its source, so that
// the removal of the source that ends the move takes exactly that and keeps
// anything made or changed meanwhile: a file an editor saved over the source,
// a folder made anew under its name, a file added inside it. Each item is kept
// as one digest of how it stood when the copy read it, taken on the source's
// own file system (a file by device, inode, kind, size, modification and
// change times; a folder by device, inode and birth time). The copy at the
// target is never asked instead: a target file system that rounds times or
// keeps no change time (FAT, exFAT, network file systems) would make every
// item look changed. Eight bytes an item, whatever the depth. Only platform/
// records (the copy is given the record); the caller owns the record and hands
// it to the removal.
#pragma once

#include "platform/core/Status.h"
#include "platform/items/ItemPlace.h"

#include <cstdint>
#include <mutex>
#include <vector>

struct stat;

namespace platform {

class CopiedItems {
public:
    // An item other than a folder as it stood when read (the status of the
    // descriptor the copy read it through, or of the entry itself for a
    // link). Any thread.
    void record(const struct stat& st);
    // The open folder, as the copy entered it. Any thread.
    Status recordFolder(int folder);
    // The item at the place as it stands now (a folder is left to the copy
    // that enters it): what a copy will read unless it changes.
    Status recordItemAt(const ItemPlace& place);
    // Ends the recording; holds() and holdsFolder() answer from then on.
    void seal();

    // Whether the item (no folder), as it stands now, is one that was recorded
    // and left unchanged since: the same inode with the same size and times.
    bool holds(const struct stat& st) const;
    // Whether the open folder is one that was recorded: the same folder, not
    // one made anew under its name (even on a reused inode number). Its
    // entries answer for themselves, and the removal's own work changes its
    // times, so they do not count.
    Result<bool> holdsFolder(int folder) const;

private:
    bool has(uint64_t digest) const;

    std::mutex mutex_;
    std::vector<uint64_t> digests_; // sorted once sealed
};

} // namespace platform
