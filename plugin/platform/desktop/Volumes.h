// The mounted local volumes and the capacity of the file system that holds a path.
// Reads the kernel's mount table through libmount; changes nothing.
#pragma once

#include "platform/core/Status.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The mount paths of the local volumes, in mount-table order: the root, and every
// file system that lives on a block device (neither pseudo nor network), mounted
// on a folder. A path mounted over more than once is listed once, where it first
// appears. Nothing when the mount table cannot be read.
// A FUSE file system counts by its source: a disk served through FUSE (exFAT
// through exfat-fuse, NTFS through ntfs-3g) is a volume like any other.
std::optional<std::vector<std::string>> localVolumeMountPaths();

// The same from a mount table in a file (the format of /proc/self/mountinfo or of
// /etc/fstab) in place of the kernel's.
std::optional<std::vector<std::string>> localVolumeMountPathsIn(const std::string& mountTable);

struct FileSystemCapacity {
    uint64_t capacity = 0;  // bytes
    uint64_t available = 0; // bytes the calling user may still write (reserved blocks excluded)
};

// The size of the file system that holds the path, and its space available to
// the calling user (statvfs: f_blocks and f_bavail, in units of f_frsize).
Result<FileSystemCapacity> fileSystemCapacity(const std::string& path);

} // namespace platform
