// Renames between entries of open folders on one file system, in the three
// forms the operations need: never replacing, replacing a non-folder in one
// step (a plain rename over it), and swapping two items, so that a reader of
// the target always finds the old item or the new one, never nothing. Each form
// works on file systems that lack the newer calls: where RENAME_NOREPLACE is
// refused (FUSE, network file systems) a hard link at the new name, else a
// placeholder made exclusively there and renamed over; where RENAME_EXCHANGE is
// refused, the old item set aside first; where even that is refused (a folder
// of an overlay's lower layer), the old item removed before the new one, which
// the caller has made complete and durable, takes its name. A rename never
// crosses file systems: that is reported (crossDevice) for the caller to copy
// instead.
#pragma once

#include "platform/core/Descriptor.h"
#include "platform/core/Status.h"
#include "platform/items/ItemPlace.h"

#include <string>

namespace platform {

enum class RenameMode { NoReplace, Replace, Exchange };

Status renameEntry(const Descriptor& fromFolder, const std::string& from, const Descriptor& toFolder,
                   const std::string& to, RenameMode mode);
Status renameEntryAt(int fromFolder, const char* from, int toFolder, const char* to, RenameMode mode);

// Renames the entry to a fresh hidden work name in `folder`; the name chosen.
Status renameToHiddenName(const Descriptor& fromFolder, const std::string& from, const Descriptor& folder,
                          std::string& hiddenName);

// What became of the item that stood at the target when a new one took its place.
struct Replacement {
    // Where the old item stands: `exchanged`, under the new item's former name;
    // else, when not empty, under this hidden name in the target's folder.
    std::string oldName;
    bool exchanged = false;
    // The old item was removed before the new one came (it cannot be given back).
    bool oldRemoved = false;
};

// The item `newName` of `newFolder` (same file system) put at the target in
// place of what stands there. With `keepOld` the old item is always kept (under
// the new item's former name or a hidden one), even a file, for the caller to
// remove or give back; without it, a file, link or special item goes in the
// same step as the new item comes. A failed replacement leaves the target as it
// was, and the new item under its name, unless the old item had to be removed
// first (`oldRemoved` cases), which only a file system that can rename neither
// makes necessary.
Result<Replacement> replaceEntry(const Descriptor& newFolder, const std::string& newName, const ItemPlace& target,
                                 bool keepOld);

// The same for a new item that stands under `hiddenName` in the target's folder;
// `oldName` then always names the old item's place in that folder when it was kept.
Result<Replacement> replaceWithHidden(const ItemPlace& target, const std::string& hiddenName, bool keepOld);

// Undoes a replaceWithHidden that kept the old item: the old item back at the
// target, the new one under a hidden name, which is answered.
Status putBack(const ItemPlace& target, const Replacement& replacement, std::string& newItemName);

} // namespace platform
