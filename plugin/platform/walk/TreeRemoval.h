// Removing a file, a link (never where it leads) or a folder with everything in
// it, and the test whether such a removal is allowed at all. Folders are walked
// through descriptors with a bounded number open, at any depth; nothing here
// follows a link out of the tree it removes.
#pragma once

#include "platform/core/Descriptor.h"
#include "platform/core/Status.h"
#include "platform/items/ItemPlace.h"

#include <string>

namespace platform {

class CopiedItems;

// Removes the item at the path, stopping at the first failure.
Status removeItem(const std::string& path);

// Removes the item `name` of the open folder.
Status removeItemAt(const Descriptor& folder, const std::string& name);

// The same for an item the call made or swapped out itself (a copy under its
// hidden name, an old item set aside): a removal that a passing fault stopped
// part of the way (an interrupted call, a moment's shortage) is taken up once
// more, so that nothing is left behind by it.
Status removeOwnItemAt(const Descriptor& folder, const std::string& name);

// Removes the item `name` of the open folder, a tree this process made for its
// own work (an expansion's staging folder): a folder that lacks its owner's
// read, write or search permission (a mode an archive gave it) is given them
// as it is entered, so that nothing stays for its mode alone. Never for the
// user's items, whose modes say what may be removed.
Status removeWorkTreeAt(const Descriptor& folder, const std::string& name);

// Removes the item at a place opened once: the link itself even when the path
// ended with "/"; the root, "." and ".." are refused as removeItem refuses them.
Status removeItemAt(const ItemPlace& place);

// Removes of the item at the place only what `copied` holds unchanged (see
// CopiedItems.h): a file that is not the one copied stays, a folder made anew
// stays, and so does every folder that still holds something. Answers
// sourceChanged() when anything stayed.
Status removeCopiedItemAt(const ItemPlace& place, const CopiedItems& copied);

// Whether removing the item (and, for a folder, everything in it) is allowed:
// write and search permission on every folder that loses an entry, the rules
// of sticky folders, a writable file system. The root's place is refused.
Status checkRemovableAt(const ItemPlace& place);
Status checkRemovableAt(const Descriptor& folder, const std::string& name);

} // namespace platform
