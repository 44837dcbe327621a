// The operations that change the file system: copy, rename, remove and create
// folders, and the identity tests that tell two spellings of one item apart.
// Nothing here ever replaces an existing item: every creation is exclusive
// (O_EXCL, mkdir, symlink, renameat2 with RENAME_NOREPLACE), so an item that
// appears at a target meanwhile makes the operation fail instead of being lost.
// Paths are UTF-8 byte strings; a failure carries the system's message.
#pragma once

#include <string>

namespace platform {

struct FileOutcome {
    bool ok = true;
    std::string description;   // the system's message for the failure
    bool crossDevice = false;  // a rename refused because the two paths lie on different file systems
    bool targetExists = false; // refused because an item already stands at the target
};

// Whether the two paths lead to the same item (device and inode), following
// links, or name the same directory entry. False when either is missing.
bool sameItem(const std::string& first, const std::string& second);

// Whether the folder at `folder` is the item at `path` or one of the folders
// that hold it, as the path is written and, for a link, where the link leads.
bool liesWithin(const std::string& path, const std::string& folder);

// Whether the item itself (not where a link leads) is a folder.
bool isFolderItself(const std::string& path);

// Copies a file, a link (as a link) or a folder with everything in it to
// `target`, which must not exist. Regular files go through the kernel's fast
// paths (a reflink where the file system offers one, else copy_file_range);
// permissions and modification times are kept. A folder copy that fails part
// of the way leaves what was already copied; a failed file leaves nothing.
FileOutcome copyItem(const std::string& source, const std::string& target);

// Renames `source` to `target` on one file system, never replacing an item
// at the target.
FileOutcome renameItem(const std::string& source, const std::string& target);

// Removes a file or a link (not where it leads), or a folder with everything
// in it, stopping at the first failure.
FileOutcome removeItem(const std::string& path);

// Whether removing the item (and, for a folder, everything in it) is allowed:
// write and search permission on every folder that loses an entry, the rules
// of sticky folders, a writable file system.
FileOutcome checkRemovable(const std::string& path);

// Makes the folder, with every missing folder above it when asked, with the
// default permissions. The folder itself must not exist yet.
FileOutcome createFolder(const std::string& path, bool withParents);

// A path in the folder that holds `path` (the same file system), under a
// hidden name that nothing has yet. Used for work in progress and for items
// set aside while they are replaced.
std::string freshSiblingPath(const std::string& path);

} // namespace platform
