// The file systems of the matrix: what each one keeps, and the mounts made
// once for a whole run (loop images, FUSE mounts, a tmpfs) below one root
// folder, with a state file that tells each test where its file system is or
// why it was skipped. Never touches a mount, loop device or file outside that
// root: teardown unmounts only what is mounted below it, detaches only the loop
// devices of its own images, and removes the root only when nothing is
// mounted below it any more.
#pragma once

#include <string>
#include <vector>

namespace tessaline::test {

// One file system of the matrix and what it keeps of what it is given.
struct FileSystemKind {
    const char* name;
    bool keepsModes;          // permission bits
    bool keepsOwners;         // owner and group
    bool keepsLinks;          // symbolic links
    bool ignoresCase;         // "a.txt" and "A.txt" name one item
    bool refusesWindowsNames; // " * : < > ? \ | and control characters
    bool mountedPerCase;      // overlayfs: each case mounts its own, its tree in the lower layer
};

// ext4, xfs, btrfs, exfat, ntfs, bindfs, overlay, tmpfs.
const std::vector<FileSystemKind>& fileSystemKinds();

// Where a file system of the run is: ready with its mount point (for overlay,
// the folder its per-case layers go in), or the reason it was skipped.
struct MatrixVolume {
    bool ready = false;
    std::string where;
    std::string reason;
};

// Mounts every file system below `root` (made if missing; what an earlier run
// left there is taken down first) and writes the state file. A file system
// that cannot be mounted here is recorded as skipped with the reason; the
// answer is false only when the state itself cannot be written.
bool mountAll(const std::string& root);

// Unmounts everything below `root`, detaches the loop devices of its images
// and removes it. False (and the reasons on standard error) when something
// stayed mounted, in which case nothing is removed.
bool unmountAll(const std::string& root);

// Items below `root` named like the functions' hidden work items (the
// plug-in's ".tessaline-", the archive helper's ".zipfuncs-"); never follows a link.
std::vector<std::string> workItemsBelow(const std::string& root);

// The state mountAll recorded for the file system.
MatrixVolume volumeOf(const std::string& root, const std::string& name);

// Mount points below `root`, deepest first (from /proc/self/mountinfo).
std::vector<std::string> mountsBelow(const std::string& root);

// An overlay of `lower` (read-only) with `upper` and `work` at `at`; the
// error text, empty on success.
std::string mountOverlay(const std::string& lower, const std::string& upper, const std::string& work,
                         const std::string& at);
// Unmounts `at` (lazily when it is busy); the error text, empty on success.
std::string unmount(const std::string& at);

} // namespace tessaline::test
