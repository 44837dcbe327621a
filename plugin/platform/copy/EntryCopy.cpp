// Copies of files, links and special items.
#include "platform/copy/EntryCopy.h"

#include "platform/copy/FileData.h"
#include "platform/core/SystemCalls.h"
#include "platform/fallbacks/FileSystemCapabilities.h"
#include "platform/fallbacks/ItemRenaming.h"
#include "platform/work/FreshWorkNames.h"

#include <cerrno>
#include <string>

namespace platform {
namespace {

// Codes that lead to a hidden name instead of failing the copy. EISDIR is how a kernel that does
// not know O_TMPFILE answers, since it sees a folder opened for writing.
bool unnamedFilesUnsupported(int code) {
    return code == EOPNOTSUPP || code == EISDIR || code == EINVAL || code == ENOENT;
}

// On success `hiddenName` tells the two kinds of new file apart: empty for an unnamed one, else
// the name it stands under in `folder`. Naming, hiding and discarding all choose their way by it.
Status createNewFile(int folder, NewFile& copy) {
    copy.hiddenName.clear();
    if (mayOffer(folder, Capability::UnnamedFiles)) {
        copy.file = Descriptor(sys::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (copy.file.isOpen()) return success();
        if (!unnamedFilesUnsupported(errno)) return lastFailure();
        noteRefusal(folder, Capability::UnnamedFiles);
    }
    for (int attempt = 0; attempt < kWorkNameAttempts; ++attempt) {
        const std::string name = hiddenWorkName();
        // O_EXCL turns a name already taken into EEXIST, which draws another; other errors end the
        // attempts at once.
        copy.file =
            Descriptor(sys::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (copy.file.isOpen()) {
            copy.hiddenName = name;
            return success();
        }
        if (errno != EEXIST) return lastFailure();
    }
    return failure(EEXIST);
}

// Links the unnamed file under `name`: by its descriptor where the process may,
// else through its entry in /proc, as the manual of open(2) shows.
int linkUnnamed(int file, int folder, const char* name) {
    if (sys::linkat(file, "", folder, name, AT_EMPTY_PATH) == 0) return 0;
    // Linking by descriptor needs a privilege, and the kernel answers ENOENT without it. Other
    // codes, such as EEXIST for a taken name, go straight to the caller.
    if (errno != ENOENT && errno != EPERM) return errno;
    const std::string procPath = "/proc/self/fd/" + std::to_string(file);
    // The /proc entry is itself a link, so it must be followed to reach the open file.
    if (sys::linkat(AT_FDCWD, procPath.c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0) return 0;
    return errno;
}

Status copyLinkAt(int fromFolder, const char* name, int toFolder, const char* targetName, const struct stat& st,
                  Keeping keeping) {
    // readlinkat cuts a long answer silently and adds no terminator, so a full buffer may mean a
    // cut one. The extra byte leaves room to tell: a size of 10 gives 11 bytes, an answer of 10 is
    // whole, and one of 11 doubles the buffer to 22. A size of 0 starts with 256.
    std::string content(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    while (true) {
        const ssize_t n = sys::readlinkat(fromFolder, name, content.data(), content.size());
        if (n < 0) return lastFailure();
        if (static_cast<size_t>(n) < content.size()) {
            content.resize(static_cast<size_t>(n));
            break;
        }
        content.resize(content.size() * 2); // the link changed meanwhile
    }
    if (sys::symlinkat(content.c_str(), toFolder, targetName) != 0) {
        return errno == EEXIST ? takenTarget() : lastFailure();
    }
    keepAttributesAt(toFolder, targetName, st, keeping);
    return success();
}

// Pipes, sockets and device nodes are made anew with the same kind and number.
Status copySpecialAt(int toFolder, const char* targetName, const struct stat& st, Keeping keeping) {
    // Only the type bits are passed, so the item has no permissions until keepAttributesAt gives
    // them.
    if (sys::mknodat(toFolder, targetName, st.st_mode & ~static_cast<mode_t>(07777), st.st_rdev) != 0) {
        return errno == EEXIST ? takenTarget() : lastFailure();
    }
    keepAttributesAt(toFolder, targetName, st, keeping);
    return success();
}

} // namespace

// Success does not mean that a file was written: when `name` is not a regular file, `copy.file`
// stays closed and `st` says what stands there, so the caller must check both. A copy that fails
// midway is discarded here.
Status writeFileCopy(int fromFolder, const char* name, int toFolder, uint64_t targetDevice, Keeping keeping,
                     NewFile& copy, struct stat& st) {
    // Never blocks on a pipe or a device, never follows a link.
    Descriptor in(sys::openat(fromFolder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!in.isOpen()) {
        if (errno != ELOOP) return lastFailure();
        // A link now stands there: it is copied as a link.
        if (sys::fstatat(fromFolder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return lastFailure();
        return success();
    }
    // Asked of the open descriptor, so that `st` describes the very item whose data is read, even
    // if the name has since been given to another.
    if (sys::fstat(in.fd(), &st) != 0) return lastFailure();
    if (!S_ISREG(st.st_mode)) return success();

    if (Status created = createNewFile(toFolder, copy); !created.ok()) return created;
    Status copied = copyFileData(in.fd(), copy.file.fd(), st, targetDevice);
    // After the data, because writing would change the modification time again.
    if (copied.ok()) copied = keepAttributes(in.fd(), copy.file.fd(), st, keeping);
    if (!copied.ok()) discardNewFile(toFolder, copy);
    return copied;
}

// Never replaces an existing `name`. Success closes the file, so anything needing its descriptor,
// such as syncNewFile, must come before.
Status nameNewFile(int folder, NewFile& copy, const char* name) {
    int code = 0;
    if (copy.hiddenName.empty()) {
        code = linkUnnamed(copy.file.fd(), folder, name);
        if (code == EEXIST) return takenTarget();
        if (code != 0) return failure(code);
    } else if (Status renamed = renameEntryAt(folder, copy.hiddenName.c_str(), folder, name, RenameMode::NoReplace);
               !renamed.ok()) {
        return renamed;
    }
    // The hidden name no longer exists, so a later discardNewFile must not try to remove it.
    copy.hiddenName.clear();
    // Closed now, so that a late write error (network file systems) is seen; a
    // file that failed so is taken away again.
    if (copy.file.close() != 0) {
        // Saved first, since unlinkat may overwrite errno.
        code = errno;
        sys::unlinkat(folder, name, 0);
        return failure(code);
    }
    return success();
}

// Gives an unnamed file a hidden name, after which nameNewFile renames it instead of linking it.
// Does nothing for a file that already has one.
Status hideNewFile(int folder, NewFile& copy) {
    if (!copy.hiddenName.empty()) return success();
    for (int attempt = 0; attempt < kWorkNameAttempts; ++attempt) {
        const std::string name = hiddenWorkName();
        const int code = linkUnnamed(copy.file.fd(), folder, name.c_str());
        if (code == 0) {
            copy.hiddenName = name;
            return success();
        }
        if (code != EEXIST) return failure(code);
    }
    return failure(EEXIST);
}

Status syncNewFile(const NewFile& copy) {
    if (sys::fsync(copy.file.fd()) != 0) return lastFailure();
    return success();
}

// An unnamed file needs no unlink: it vanishes once its last descriptor is closed.
void discardNewFile(int folder, NewFile& copy) {
    if (!copy.hiddenName.empty()) sys::unlinkat(folder, copy.hiddenName.c_str(), 0);
    copy.hiddenName.clear();
    copy.file.close();
}

// A folder is only reported, through `isFolder` and `st`; making it and walking its contents is
// left to the caller.
Status copyEntryAt(int fromFolder, const char* name, int toFolder, uint64_t targetDevice, const char* targetName,
                   unsigned char typeHint, Keeping keeping, bool& isFolder, struct stat& st) {
    isFolder = false;
    if (typeHint == DT_DIR || typeHint == DT_UNKNOWN || typeHint == DT_LNK) {
        if (sys::fstatat(fromFolder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return lastFailure();
    } else {
        // Saves a status call for each listed file by assuming a regular one; writeFileCopy then
        // fills `st` with the truth. A pipe, for example, comes back with `copy.file` closed and
        // S_IFIFO in `st`, and goes on to copySpecialAt.
        st.st_mode = S_IFREG;
    }
    if (S_ISDIR(st.st_mode)) {
        isFolder = true;
        return success();
    }
    if (S_ISREG(st.st_mode)) {
        NewFile copy;
        if (Status written = writeFileCopy(fromFolder, name, toFolder, targetDevice, keeping, copy, st);
            !written.ok()) {
            return written;
        }
        if (copy.file.isOpen()) {
            Status named = nameNewFile(toFolder, copy, targetName);
            if (!named.ok()) discardNewFile(toFolder, copy);
            return named;
        }
        // Not the regular file it was listed as: copied as what it is now.
        if (S_ISDIR(st.st_mode)) return treeChanged();
    }
    // Also reached when a listed file turned out to be a link on opening.
    if (S_ISLNK(st.st_mode)) return copyLinkAt(fromFolder, name, toFolder, targetName, st, keeping);
    return copySpecialAt(toFolder, targetName, st, keeping);
}

} // namespace platform
