// The file operations on Linux. Trees are walked through folder descriptors and
// the *at calls, so a path is resolved once and a link inside a tree is copied
// or removed as a link: nothing here ever follows a link out of a tree it
// copies or removes, and nothing ever replaces an existing item.
#include "platform/FileOperations.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
namespace {

FileOutcome success() { return {}; }

FileOutcome failure(int code) {
    FileOutcome outcome;
    outcome.ok = false;
    outcome.description = std::strerror(code);
    outcome.crossDevice = code == EXDEV;
    return outcome;
}

FileOutcome lastFailure() { return failure(errno); }

// A failure of the item at the target itself because something stands there.
FileOutcome takenTarget() {
    FileOutcome outcome = failure(EEXIST);
    outcome.targetExists = true;
    return outcome;
}

// A text with a zero byte in it names no file; the system would read only the
// part before the zero, which is a different path.
bool namesNoFile(const std::string& path) { return path.empty() || path.find('\0') != std::string::npos; }

class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now, so that a late write error (network file systems) is seen.
    int close() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

struct FolderStreamCloser {
    void operator()(DIR* stream) const { ::closedir(stream); }
};
using FolderStream = std::unique_ptr<DIR, FolderStreamCloser>;

// Opens the folder `name` in `parent` for reading its entries; the stream owns
// the descriptor, reached through dirfd().
FolderStream openFolderAt(int parent, const char* name) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return FolderStream(stream);
}

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

std::string withoutTrailingSeparators(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    return trimmed;
}

// The folder that holds the item, as text: "." for a bare name.
std::string parentOf(const std::string& path) {
    const std::string trimmed = withoutTrailingSeparators(path);
    const auto slash = trimmed.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return trimmed.substr(0, slash);
}

struct Identity {
    dev_t device;
    ino_t inode;
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> identityOf(const std::string& path, bool followLinks) {
    if (namesNoFile(path)) return std::nullopt;
    struct stat st {};
    const int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

// Whether `folder` is the canonical folder or one above it.
bool isOrHolds(const Identity& folder, const std::string& canonical) {
    std::string current = canonical;
    while (true) {
        if (identityOf(current, true) == folder) return true;
        if (current == "/" || current.empty()) return false;
        current = parentOf(current);
    }
}

std::optional<std::string> canonicalPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string canonical(resolved);
    ::free(resolved);
    return canonical;
}

// ---- copying ----------------------------------------------------------------

constexpr size_t kRangeChunk = size_t{1} << 30;
constexpr size_t kBufferSize = size_t{1} << 20;

bool rangeCopyUnsupported(int code) {
    return code == EXDEV || code == ENOSYS || code == EOPNOTSUPP || code == EINVAL || code == EPERM || code == EBADF;
}

// Copies the data of an open file into an empty open file: a reflink where
// the file system shares extents, else copy_file_range in the kernel, else
// plain reads and writes. Answers 0 or the error number.
int copyData(int in, int out, off_t size) {
    if (size == 0) return 0;
    if (::ioctl(out, FICLONE, in) == 0) return 0;

    off_t copied = 0;
    while (copied < size) {
        const size_t wanted = std::min(static_cast<size_t>(size - copied), kRangeChunk);
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, wanted, 0);
        if (n > 0) {
            copied += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 && copied > 0) return 0; // the file shrank meanwhile
        if (n < 0 && !(copied == 0 && rangeCopyUnsupported(errno))) return errno;
        // Not offered here, or "end of file" at once for a file that does have
        // data (generated contents): read it the plain way.
        break;
    }
    if (copied >= size) return 0;

    std::vector<char> buffer(kBufferSize);
    while (true) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0) return 0;
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t n = ::write(out, buffer.data() + written, static_cast<size_t>(got - written));
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            written += n;
        }
    }
}

// The source's permission bits for a copy that belongs to whoever copies. The
// set-user-ID and set-group-ID bits of a file stay only when the copy has the
// source's owner and group: a copy made by someone else (root above all) must not
// run with the copier's rights.
mode_t copiedMode(const struct stat& st) {
    mode_t mode = st.st_mode & 07777;
    if (!S_ISDIR(st.st_mode) && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
        mode &= static_cast<mode_t>(~(S_ISUID | S_ISGID));
    }
    return mode;
}

void keepTimes(int fd, const struct stat& st) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(fd, times);
}

// Copies the regular file `name` of `fromFolder` to `targetName` in `toFolder`.
// A failure removes what was made.
FileOutcome copyRegularAt(int fromFolder, const char* name, int toFolder, const char* targetName) {
    FileHandle in(::openat(fromFolder, name, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!in.valid()) return lastFailure();
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return lastFailure();

    // Private until complete; the source's permissions are given at the end.
    FileHandle out(::openat(toFolder, targetName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid()) return errno == EEXIST ? takenTarget() : lastFailure();

    int code = copyData(in.get(), out.get(), st.st_size);
    if (code == 0 && ::fchmod(out.get(), copiedMode(st)) != 0) code = errno;
    if (code == 0) keepTimes(out.get(), st);
    if (out.close() != 0 && code == 0) code = errno;
    if (code != 0) {
        ::unlinkat(toFolder, targetName, 0);
        return failure(code);
    }
    return success();
}

FileOutcome copyLinkAt(int fromFolder, const char* name, int toFolder, const char* targetName, const struct stat& st) {
    std::string content(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    while (true) {
        const ssize_t n = ::readlinkat(fromFolder, name, content.data(), content.size());
        if (n < 0) return lastFailure();
        if (static_cast<size_t>(n) < content.size()) {
            content.resize(static_cast<size_t>(n));
            break;
        }
        content.resize(content.size() * 2); // the link changed meanwhile
    }
    if (::symlinkat(content.c_str(), toFolder, targetName) != 0) {
        return errno == EEXIST ? takenTarget() : lastFailure();
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(toFolder, targetName, times, AT_SYMLINK_NOFOLLOW);
    return success();
}

// Pipes, sockets and device nodes are made anew with the same kind and number.
FileOutcome copySpecialAt(int toFolder, const char* targetName, const struct stat& st) {
    if (::mknodat(toFolder, targetName, st.st_mode, st.st_rdev) != 0) {
        return errno == EEXIST ? takenTarget() : lastFailure();
    }
    ::fchmodat(toFolder, targetName, copiedMode(st), 0);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(toFolder, targetName, times, AT_SYMLINK_NOFOLLOW);
    return success();
}

FileOutcome copyEntryAt(int fromFolder, const char* name, int toFolder, const char* targetName, unsigned char typeHint);

FileOutcome copyFolderAt(int fromFolder, const char* name, int toFolder, const char* targetName,
                         const struct stat& st) {
    FolderStream source = openFolderAt(fromFolder, name);
    if (!source) return lastFailure();
    // Writable by us while it fills; the source's permissions are given at the end.
    if (::mkdirat(toFolder, targetName, 0700) != 0) return errno == EEXIST ? takenTarget() : lastFailure();
    FileHandle target(::openat(toFolder, targetName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!target.valid()) return lastFailure();

    const int sourceFd = ::dirfd(source.get());
    while (true) {
        errno = 0;
        const struct dirent* entry = ::readdir(source.get());
        if (entry == nullptr) {
            if (errno != 0) return lastFailure();
            break;
        }
        if (isDotOrDotDot(entry->d_name)) continue;
        FileOutcome copied = copyEntryAt(sourceFd, entry->d_name, target.get(), entry->d_name, entry->d_type);
        if (!copied.ok) {
            copied.targetExists = false; // only the top item counts as the target
            return copied;
        }
    }
    if (::fchmod(target.get(), copiedMode(st)) != 0) return lastFailure();
    keepTimes(target.get(), st);
    return success();
}

FileOutcome copyEntryAt(int fromFolder, const char* name, int toFolder, const char* targetName,
                        unsigned char typeHint) {
    if (typeHint == DT_REG) return copyRegularAt(fromFolder, name, toFolder, targetName);
    struct stat st {};
    if (::fstatat(fromFolder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return lastFailure();
    if (S_ISREG(st.st_mode)) return copyRegularAt(fromFolder, name, toFolder, targetName);
    if (S_ISDIR(st.st_mode)) return copyFolderAt(fromFolder, name, toFolder, targetName, st);
    if (S_ISLNK(st.st_mode)) return copyLinkAt(fromFolder, name, toFolder, targetName, st);
    return copySpecialAt(toFolder, targetName, st);
}

// ---- removing ---------------------------------------------------------------

// Removes the folder `name` of `parent` after everything in it.
FileOutcome removeFolderAt(int parent, const char* name) {
    {
        FolderStream stream = openFolderAt(parent, name);
        if (!stream) return lastFailure();
        const int fd = ::dirfd(stream.get());
        while (true) {
            errno = 0;
            const struct dirent* entry = ::readdir(stream.get());
            if (entry == nullptr) {
                if (errno != 0) return lastFailure();
                break;
            }
            if (isDotOrDotDot(entry->d_name)) continue;
            bool isFolder = entry->d_type == DT_DIR;
            if (!isFolder) {
                if (::unlinkat(fd, entry->d_name, 0) == 0) continue;
                const int code = errno;
                // The listing did not tell the entry's kind, and it is a folder.
                struct stat st {};
                isFolder = entry->d_type == DT_UNKNOWN && (code == EISDIR || code == EPERM) &&
                           ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
                if (!isFolder) return failure(code);
            }
            FileOutcome removed = removeFolderAt(fd, entry->d_name);
            if (!removed.ok) return removed;
        }
    }
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0) return lastFailure();
    return success();
}

// ---- the removal test -------------------------------------------------------

// A sticky folder lets only the owner of an entry, the owner of the folder or
// a privileged process remove the entry.
bool stickyForbids(const struct stat& folder, const struct stat& entry) {
    const uid_t me = ::geteuid();
    return (folder.st_mode & S_ISVTX) != 0 && me != 0 && me != entry.st_uid && me != folder.st_uid;
}

FileOutcome checkFolderContentsAt(int parent, const char* name, const struct stat& folderStat) {
    FolderStream stream = openFolderAt(parent, name);
    if (!stream) return lastFailure();
    const int fd = ::dirfd(stream.get());
    // An empty folder goes with its parent's permission alone; one with
    // entries must let them be taken out.
    bool entriesMayGo = false;
    while (true) {
        errno = 0;
        const struct dirent* entry = ::readdir(stream.get());
        if (entry == nullptr) return errno != 0 ? lastFailure() : success();
        if (isDotOrDotDot(entry->d_name)) continue;
        if (!entriesMayGo) {
            if (::faccessat(parent, name, W_OK | X_OK, AT_EACCESS) != 0) return lastFailure();
            entriesMayGo = true;
        }
        const bool sticky = (folderStat.st_mode & S_ISVTX) != 0;
        if (!sticky && entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return lastFailure();
        if (stickyForbids(folderStat, st)) return failure(EPERM);
        if (S_ISDIR(st.st_mode)) {
            FileOutcome checked = checkFolderContentsAt(fd, entry->d_name, st);
            if (!checked.ok) return checked;
        }
    }
}

// ---- names ------------------------------------------------------------------

std::string randomHex(size_t digits) {
    std::vector<unsigned char> bytes((digits + 1) / 2);
    size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n <= 0) break;
        filled += static_cast<size_t>(n);
    }
    static unsigned counter = 0;
    bytes[0] = static_cast<unsigned char>(bytes[0] ^ (++counter & 0xff)); // distinct even without randomness
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char b : bytes) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0xf];
    }
    hex.resize(digits);
    return hex;
}

// ---- creating folders -------------------------------------------------------

// Makes the folder unless it is there already; the parents first when needed.
FileOutcome ensureFolder(const std::string& path, int depthLeft) {
    if (::mkdir(path.c_str(), 0777) == 0) return success();
    if (errno == EEXIST) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return success();
        return failure(EEXIST);
    }
    if (errno != ENOENT || depthLeft == 0) return lastFailure();
    const std::string parent = parentOf(path);
    if (parent == path || parent == "." || parent == "/") return failure(ENOENT);
    FileOutcome made = ensureFolder(parent, depthLeft - 1);
    if (!made.ok) return made;
    if (::mkdir(path.c_str(), 0777) == 0) return success();
    if (errno == EEXIST) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return success();
    }
    return lastFailure();
}

constexpr int kMaxFolderDepth = 4096;

} // namespace

bool sameItem(const std::string& first, const std::string& second) {
    const auto a = identityOf(first, true);
    if (a && a == identityOf(second, true)) return true;
    const auto entryA = identityOf(first, false);
    return entryA && entryA == identityOf(second, false);
}

bool liesWithin(const std::string& path, const std::string& folder) {
    const auto outer = identityOf(folder, true);
    if (!outer) return false;
    if (identityOf(path, false) == outer || identityOf(path, true) == outer) return true;
    for (const std::string& start : {parentOf(path), path}) {
        if (namesNoFile(start)) continue;
        if (const auto canonical = canonicalPath(start); canonical && isOrHolds(*outer, *canonical)) return true;
    }
    return false;
}

bool isFolderItself(const std::string& path) {
    if (namesNoFile(path)) return false;
    struct stat st {};
    return ::lstat(withoutTrailingSeparators(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileOutcome copyItem(const std::string& source, const std::string& target) {
    if (namesNoFile(source) || namesNoFile(target)) return failure(EINVAL);
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) return lastFailure();
    if (S_ISDIR(st.st_mode)) {
        // A folder copied into itself would never end. Only where the target
        // lands on disk counts: the walk never follows a link, so a link inside
        // the source that leads out of it is as good a way out as any.
        const auto sourceFolder = identityOf(source, true);
        const auto targetFolder = canonicalPath(parentOf(target));
        if (sourceFolder && targetFolder && isOrHolds(*sourceFolder, *targetFolder)) return failure(EINVAL);
        return copyFolderAt(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), st);
    }
    if (S_ISREG(st.st_mode)) return copyRegularAt(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str());
    if (S_ISLNK(st.st_mode)) return copyLinkAt(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), st);
    return copySpecialAt(AT_FDCWD, target.c_str(), st);
}

FileOutcome renameItem(const std::string& source, const std::string& target) {
    if (namesNoFile(source) || namesNoFile(target)) return failure(EINVAL);
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return success();
    if (errno == EEXIST) return takenTarget();
    if (errno != EINVAL) return lastFailure();
    // File systems without the no-replace form (network file systems, some
    // FUSE ones) also answer EINVAL; there a test just before the rename is
    // the best that can be done.
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) return takenTarget();
    if (::rename(source.c_str(), target.c_str()) == 0) return success();
    return lastFailure();
}

FileOutcome removeItem(const std::string& path) {
    if (namesNoFile(path)) return failure(EINVAL);
    // A trailing separator would make a link to a folder stand for the folder;
    // removing such a path removes the link, never what it leads to.
    const std::string item = withoutTrailingSeparators(path);
    struct stat st {};
    if (::lstat(item.c_str(), &st) != 0) return lastFailure();
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(item.c_str()) != 0) return lastFailure();
        return success();
    }
    if (const auto canonical = canonicalPath(item); canonical && *canonical == "/") return failure(EBUSY);
    return removeFolderAt(AT_FDCWD, item.c_str());
}

FileOutcome checkRemovable(const std::string& path) {
    if (namesNoFile(path)) return failure(EINVAL);
    const std::string item = withoutTrailingSeparators(path);
    struct stat st {};
    if (::lstat(item.c_str(), &st) != 0) return lastFailure();
    const std::string parent = parentOf(item);
    if (::faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return lastFailure();
    struct stat parentStat {};
    if (::stat(parent.c_str(), &parentStat) == 0 && stickyForbids(parentStat, st)) return failure(EPERM);
    if (S_ISDIR(st.st_mode)) return checkFolderContentsAt(AT_FDCWD, item.c_str(), st);
    return success();
}

FileOutcome createFolder(const std::string& path, bool withParents) {
    if (namesNoFile(path)) return failure(EINVAL);
    if (::mkdir(path.c_str(), 0777) == 0) return success();
    if (errno == EEXIST) return takenTarget();
    if (errno != ENOENT || !withParents) return lastFailure();
    const std::string parent = parentOf(path);
    if (parent == path || parent == ".") return failure(ENOENT);
    FileOutcome parentsMade = ensureFolder(parent, kMaxFolderDepth);
    if (!parentsMade.ok) return parentsMade;
    if (::mkdir(path.c_str(), 0777) == 0) return success();
    return errno == EEXIST ? takenTarget() : lastFailure();
}

std::string freshSiblingPath(const std::string& path) {
    const std::string trimmed = withoutTrailingSeparators(path);
    const auto slash = trimmed.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : trimmed.substr(0, slash + 1);
    return folder + ".tessaline-" + randomHex(12);
}

} // namespace platform
