// Identity tests: whether two spellings lead to one item, whether a folder holds
// an item, whether a place is a folder or one above it. Items are compared by
// device and inode; folders above an item are found by climbing ".." from an
// open descriptor, so no path is ever too long or spelled too cleverly for the
// test. Reads only; never changes anything on disk.
#pragma once

#include "platform/core/Descriptor.h"
#include "platform/items/ItemPlace.h"

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct Identity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const Identity&) const = default;
};

Identity identityOf(const struct stat& st);
std::optional<Identity> identityOf(const Descriptor& item);
std::optional<Identity> identityAt(int folder, const std::string& name, bool followLinks);

// The open folder and every folder above it, up to the root.
std::vector<Identity> folderAndAncestors(const Descriptor& folder);

// Whether the two paths lead to the same item (device and inode), following
// links, or name the same directory entry, also where a file system that
// ignores case reaches one entry by two names. False when either is missing.
bool sameItem(const std::string& first, const std::string& second);

// Whether the folder at `folder` is the item at `path` or one of the folders
// that hold it, as the path is written and, for a link, where the link leads.
bool liesWithin(const std::string& path, const std::string& folder);

// Whether the item at the place (where it leads too, when the place must be a
// folder) is the folder at `folderPath` or one of the folders above it.
bool placeIsAtOrAbove(const ItemPlace& place, const std::string& folderPath);

// Whether the folder at the place (links followed) is `inner` or above it.
bool folderIsAtOrAbove(const ItemPlace& outer, const Descriptor& inner);

} // namespace platform
