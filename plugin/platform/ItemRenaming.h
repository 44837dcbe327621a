// Renames between entries of open folders on one file system, in the three
// forms the operations need: never replacing (RENAME_NOREPLACE), replacing a
// non-folder in one step (a plain rename over it), and swapping two items
// (RENAME_EXCHANGE), so that a reader of the target always finds the old item
// or the new one, never nothing. A rename never crosses file systems: that is
// reported (crossDevice) for the caller to copy instead.
#pragma once

#include "platform/Descriptor.h"
#include "platform/ItemPlace.h"
#include "platform/Status.h"

#include <string>

namespace platform {

enum class RenameMode { NoReplace, Replace, Exchange };

Status renameEntry(const Descriptor& fromFolder, const std::string& from, const Descriptor& toFolder,
                   const std::string& to, RenameMode mode);

// Renames the entry to a fresh hidden work name in `folder`; the name chosen.
Status renameToHiddenName(const Descriptor& fromFolder, const std::string& from, const Descriptor& folder,
                          std::string& hiddenName);

// A new item, standing under `hiddenName` in the target's folder, put at the
// target in place of what stands there. `oldName` is then the hidden name under
// which the old item stands (empty when a plain rename over it took it away at
// once); the caller removes it when the new item must stay, or gives the
// replacement back with putBack. With `keepOld`, the old item is always kept
// under a hidden name, even a file. A failed replacement leaves the target as
// it was.
struct Replacement {
    std::string oldName;
    bool exchanged = false;
};
Result<Replacement> replaceWithHidden(const ItemPlace& target, const std::string& hiddenName, bool keepOld);

// Undoes a replacement that kept the old item: the old item back at the target,
// the new one under a hidden name, which is answered.
Status putBack(const ItemPlace& target, const Replacement& replacement, std::string& newItemName);

} // namespace platform
