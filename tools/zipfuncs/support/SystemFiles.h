// The helper's file-system services: descriptors that close themselves, outputs
// written under a hidden temporary name and renamed into place only on commit,
// and the folder chores around them. Nothing here ever leaves a temporary
// file behind when the work fails.
#pragma once

#include "ExitStatus.h"

#include "platform/fallbacks/ItemRenaming.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zipfuncs {

std::string systemMessage(int errorNumber);

// The status that a failed write with this errno deserves.
int writeFailureStatus(int errorNumber);

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    int close(); // 0 or the errno of close()

private:
    int fd_ = -1;
};

// Reads up to `size` bytes, short only at the end of the file. Returns the
// count, or -1 with errno set.
long long readFully(int fd, void* buffer, std::size_t size);
// All of `size` bytes at `offset`, leaving the file position as it is; false
// when reading fails or the file ends first.
bool readFullyAt(int fd, void* buffer, std::size_t size, std::uint64_t offset);
// Writes all of it; false with errno set when that fails.
bool writeFully(int fd, const void* data, std::size_t size);
// The same at an offset, leaving the file position as it is.
bool writeFullyAt(int fd, const void* data, std::size_t size, std::uint64_t offset);

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;

    bool matches(const struct stat& info) const { return known && info.st_dev == device && info.st_ino == inode; }
};

FileIdentity identityOf(int fd); // unknown when fstat fails
// The names in the folder open at `folderFd`, "." and ".." left out, in the
// order listed; false with errno set when listing fails.
bool listNames(int folderFd, std::vector<std::string>& names);
// The parent of the folder open at `childFd` through "..", if it is still the
// folder `expected` names; an invalid descriptor otherwise. Walks that close
// a folder while they work below it come back to it this way, so that any
// depth takes the same few descriptors.
FileDescriptor reopenParent(int childFd, const FileIdentity& expected);

// A rename in one of the platform's forms, with its fallbacks for file systems
// that refuse the newer calls (FUSE, network file systems, overlays); false
// with errno set when it fails.
bool renameAt(int fromFolder, const char* from, int toFolder, const char* to, platform::RenameMode mode);

// A fresh name for a work item of the output `finalName` (empty: of no one
// output), ".NAME.zipfuncs-MAKER.RANDOM": MAKER says which process made it
// (platform::thisWorkMaker), so that a later archive call in the folder takes
// it away once that process is gone, and never while it runs.
std::string workName(const std::string& finalName);

// An output file being made in its destination folder under a work name
// (workName). The destructor removes it unless commit() renamed it into place.
class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // The folder must exist; `finalName` is the output's own name in it.
    Outcome create(const std::string& folder, const std::string& finalName);
    int fd() const { return fd_.get(); }
    const FileIdentity& identity() const { return identity_; }
    // Closes the file (its errors count), gives it the mode of a newly created
    // file, for the group and others only where `readers` lets them read,
    // and renames it over the final name.
    Outcome commit(mode_t readers = 0777);

private:
    FileDescriptor fd_;
    std::string folder_;
    std::string temporaryPath_;
    std::string finalPath_;
    FileIdentity identity_;
};

// Folder chores.
bool isFolder(const std::string& path);
Outcome requireOutputFolder(const std::string& folder); // exists and is a folder
Outcome makeFolders(const std::string& folder);         // like mkdir -p
// Removes a tree the helper made (platform::removeWorkTreeAt) without
// following links, making read-only folders writable on the way; a removal
// stopped part of the way is tried again. It never throws: short of memory it
// gives back the reserve below and tries again, so that a failed allocation
// still leaves nothing behind.
void removeTree(const std::string& path) noexcept;
// Sets aside a little memory that removeTree() gives back when it has none.
void keepMemoryForCleaningUp();

mode_t newFileMode(); // 0666 less the umask
mode_t currentUmask();
// Who may read what is made from an item of this mode, as permission bits:
// the owner always, the group and others where the item lets them read it
// (0700, 0770, 0707 or 0777). What is made from several items takes the
// narrowest of theirs (`a & b`).
mode_t readersOf(mode_t sourceMode);

// Room on the file system that holds `folder`, or on that of its nearest
// existing parent when it is still to be made.
struct FreeSpace {
    unsigned long long bytes = 0;     // available to this process
    unsigned long long blockSize = 1; // the unit files take room in
};
std::optional<FreeSpace> freeSpaceFor(const std::string& folder);
// `total` with the room a file of `size` bytes takes, in whole blocks of
// `block` bytes; saturating, since the sizes are what an archive declares.
unsigned long long withRoomFor(unsigned long long total, unsigned long long size, unsigned long long block);

} // namespace zipfuncs
