// File-system services of the helper. Removing a tree is the platform's
// removal of a work tree, which removes a link met on the way, never follows it.
#include "support/SystemFiles.h"

#include "platform/core/SystemCalls.h"
#include "platform/items/ItemPlace.h"
#include "platform/walk/TreeRemoval.h"
#include "platform/work/WorkMaker.h"

#include <linux/limits.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <utility>
#include <vector>

namespace zipfuncs {

std::string systemMessage(int errorNumber) { return std::strerror(errorNumber); }

int writeFailureStatus(int errorNumber) {
    switch (errorNumber) {
    case EINTR:
        return kInterrupted;
    case ENOMEM:
        return kInternalFailure;
    default:
        return kWriteFailed;
    }
}

FileDescriptor::~FileDescriptor() { close(); }

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

int FileDescriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

int FileDescriptor::close() {
    if (fd_ < 0) return 0;
    const int result = platform::sys::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
}

long long readFully(int fd, void* buffer, std::size_t size) {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = platform::sys::read(fd, bytes + done, size - done);
        if (count < 0) return -1;
        if (count == 0) break;
        done += static_cast<std::size_t>(count);
    }
    return static_cast<long long>(done);
}

bool readFullyAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t got = platform::sys::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

namespace {

// Writes every byte through `put` (a write at the current position or at an
// offset); an interrupted call is made again, one that writes nothing is an I/O error.
template <typename Put> bool putFully(const void* data, std::size_t size, Put put) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = put(bytes + done, size - done, done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            if (count == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace

bool writeFully(int fd, const void* data, std::size_t size) {
    return putFully(data, size, [fd](const char* bytes, std::size_t left, std::size_t) {
        return platform::sys::write(fd, bytes, left);
    });
}

bool writeFullyAt(int fd, const void* data, std::size_t size, std::uint64_t offset) {
    return putFully(data, size, [fd, offset](const char* bytes, std::size_t left, std::size_t done) {
        return platform::sys::pwrite(fd, bytes, left, static_cast<off_t>(offset + done));
    });
}

bool listNames(int folderFd, std::vector<std::string>& names) {
    const int listingFd = platform::sys::dup(folderFd);
    DIR* listing = listingFd >= 0 ? platform::sys::fdopendir(listingFd) : nullptr;
    if (listing == nullptr) {
        const int openError = errno;
        if (listingFd >= 0) platform::sys::close(listingFd);
        errno = openError;
        return false;
    }
    ::rewinddir(listing); // the duplicate shares its position with earlier listings
    while (const dirent* item = platform::sys::readdir(listing)) {
        const std::string_view name = item->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    const int listingError = errno;
    // A folder listed to its end is listed whole, whatever closing it answers.
    platform::sys::closedir(listing);
    errno = listingError;
    return listingError == 0;
}

FileIdentity identityOf(int fd) {
    struct stat info {};
    if (platform::sys::fstat(fd, &info) != 0) return {};
    return {info.st_dev, info.st_ino, true};
}

FileDescriptor reopenParent(int childFd, const FileIdentity& expected) {
    FileDescriptor parent(platform::sys::openat(childFd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (!parent.valid() || platform::sys::fstat(parent.get(), &info) != 0 || !expected.matches(info))
        return FileDescriptor();
    return parent;
}

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

mode_t newFileMode() { return 0666 & ~currentUmask(); }

mode_t readersOf(mode_t sourceMode) {
    return S_IRWXU | ((sourceMode & S_IRGRP) ? S_IRWXG : 0) | ((sourceMode & S_IROTH) ? S_IRWXO : 0);
}

std::optional<FreeSpace> freeSpaceFor(const std::string& folder) {
    std::string probe = folder;
    for (;;) {
        struct statvfs info {};
        if (platform::sys::statvfs(probe.c_str(), &info) == 0) {
            const unsigned long long unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
            return FreeSpace{static_cast<unsigned long long>(info.f_bavail) * unit, unit != 0 ? unit : 1};
        }
        if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
        while (!probe.empty() && probe.back() == '/')
            probe.pop_back();
        const auto slash = probe.rfind('/');
        if (slash == std::string::npos) return std::nullopt;
        probe = slash == 0 ? "/" : probe.substr(0, slash);
    }
}

unsigned long long withRoomFor(unsigned long long total, unsigned long long size, unsigned long long block) {
    constexpr auto kMost = std::numeric_limits<unsigned long long>::max();
    block = std::max(block, 1ull);
    const unsigned long long blocks = size / block + (size % block != 0);
    const unsigned long long rounded = blocks > kMost / block ? kMost : blocks * block;
    return rounded > kMost - total ? kMost : total + rounded;
}

namespace {

// How many times a removal is tried before what is left stays for the next
// archive call in the folder (which takes away the work of a maker that is
// gone): a removal refused once (an interrupted call, a passing I/O error)
// mostly succeeds when tried again.
constexpr int kRemovalAttempts = 3;

// The status of a failed commit rename, by its errno.
int renameFailureStatus(int renameError) {
    return (renameError == EISDIR || renameError == ENOTEMPTY || renameError == EEXIST) ? kOutputUncreatable
                                                                                        : kWriteFailed;
}

} // namespace

bool renameAt(int fromFolder, const char* from, int toFolder, const char* to, platform::RenameMode mode) {
    const platform::Status renamed = platform::renameEntryAt(fromFolder, from, toFolder, to, mode);
    if (renamed.ok()) return true;
    const std::error_code& code = renamed.code();
    errno =
        code.category() == std::generic_category() || code.category() == std::system_category() ? code.value() : EIO;
    return false;
}

std::string workName(const std::string& finalName) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::random_device entropy;
    std::string random;
    for (int i = 0; i < 12; ++i)
        random += kDigits[entropy() % 16];
    const std::string tail = ".zipfuncs-" + platform::thisWorkMaker() + "." + random;
    // Short enough for any file system even for a name near NAME_MAX.
    const std::size_t room = NAME_MAX > tail.size() + 1 ? NAME_MAX - tail.size() - 1 : 0;
    return (finalName.empty() ? "" : "." + finalName.substr(0, room)) + tail;
}

TemporaryFile::~TemporaryFile() {
    if (!temporaryPath_.empty()) {
        fd_.close();
        for (int attempt = 0; attempt < kRemovalAttempts; ++attempt)
            if (platform::sys::unlinkat(AT_FDCWD, temporaryPath_.c_str(), 0) == 0 || errno == ENOENT) break;
    }
}

Outcome TemporaryFile::create(const std::string& folder, const std::string& finalName) {
    folder_ = folder;
    finalPath_ = (folder.back() == '/' ? folder : folder + "/") + finalName;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = folder;
        if (candidate.back() != '/') candidate += '/';
        candidate += workName(finalName);
        const int fd = platform::sys::openat(AT_FDCWD, candidate.c_str(),
                                             O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            fd_ = FileDescriptor(fd);
            temporaryPath_ = std::move(candidate);
            struct stat info {};
            if (platform::sys::fstat(fd, &info) == 0) identity_ = {info.st_dev, info.st_ino, true};
            return succeeded();
        }
        if (errno != EEXIST)
            return failure(kOutputUncreatable, "cannot create a file in " + folder + ": " + systemMessage(errno));
    }
    return failure(kOutputUncreatable, "cannot find a free temporary name in " + folder);
}

Outcome TemporaryFile::commit(mode_t readers) {
    if (platform::sys::fchmod(fd_.get(), newFileMode() & readers) != 0)
        return failure(kWriteFailed, "cannot set the mode of the output: " + systemMessage(errno));
    // On disk before it takes the place of an older output: a crash after the
    // rename must not leave an empty file where the old one stood.
    if (platform::sys::fsync(fd_.get()) != 0)
        return failure(writeFailureStatus(errno), "writing the output failed: " + systemMessage(errno));
    if (const int closeError = fd_.close(); closeError != 0)
        return failure(writeFailureStatus(closeError), "writing the output failed: " + systemMessage(closeError));
    // A file of the final name is replaced in one step: a reader finds the old
    // output or the new one, never none. Only a rename, so no file system
    // lacks it.
    if (!renameAt(AT_FDCWD, temporaryPath_.c_str(), AT_FDCWD, finalPath_.c_str(), platform::RenameMode::Replace)) {
        const int renameError = errno;
        return failure(renameFailureStatus(renameError),
                       "cannot put the output in place at " + finalPath_ + ": " + systemMessage(renameError));
    }
    temporaryPath_.clear();
    return succeeded();
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return platform::sys::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Outcome requireOutputFolder(const std::string& folder) {
    struct stat info {};
    if (platform::sys::stat(folder.c_str(), &info) != 0)
        return failure(kOutputUncreatable,
                       "the destination folder " + folder + " cannot be used: " + systemMessage(errno));
    if (!S_ISDIR(info.st_mode)) return failure(kOutputUncreatable, "the destination " + folder + " is not a folder");
    return succeeded();
}

Outcome makeFolders(const std::string& folder) {
    if (isFolder(folder)) return succeeded();
    std::string partial;
    std::size_t position = 0;
    while (position < folder.size()) {
        const auto slash = folder.find('/', position + 1);
        partial = folder.substr(0, slash == std::string::npos ? folder.size() : slash);
        position = slash == std::string::npos ? folder.size() : slash;
        if (partial.empty() || partial == "/") continue;
        if (platform::sys::mkdirat(AT_FDCWD, partial.c_str(), 0777) != 0 && errno != EEXIST)
            return failure(kOutputUncreatable, "cannot create the folder " + partial + ": " + systemMessage(errno));
    }
    if (!isFolder(folder)) return failure(kOutputUncreatable, "the destination " + folder + " is not a folder");
    return succeeded();
}

namespace {

// Enough for the listings of a removal of some ten thousand names a folder.
constexpr std::size_t kCleaningUpReserve = 4 << 20;
std::unique_ptr<char[]> gCleaningUpReserve;

// The platform's removal of a work tree: folders given back their owner's
// permissions as they are entered, a link removed and never followed, any
// depth in a few descriptors. Whether nothing stands at `path` any more.
bool removeTreeSteps(const std::string& path) {
    const platform::Result<platform::ItemPlace> place = platform::openPlaceOf(path);
    if (!place.ok()) return place.status().code() == std::errc::no_such_file_or_directory;
    const platform::Status removed = platform::removeWorkTreeAt(place->folder, place->name);
    return removed.ok() || removed.code() == std::errc::no_such_file_or_directory;
}

bool removeTreeAttempts(const std::string& path) {
    for (int attempt = 0; attempt < kRemovalAttempts; ++attempt)
        if (removeTreeSteps(path)) return true;
    return false;
}

} // namespace

void keepMemoryForCleaningUp() { gCleaningUpReserve.reset(new (std::nothrow) char[kCleaningUpReserve]); }

void removeTree(const std::string& path) noexcept {
    try {
        removeTreeAttempts(path);
        return;
    } catch (...) {
    }
    gCleaningUpReserve.reset();
    try {
        removeTreeAttempts(path);
    } catch (...) {
        platform::sys::unlinkat(AT_FDCWD, path.c_str(), AT_REMOVEDIR); // all that can be done without memory
    }
}

} // namespace zipfuncs
