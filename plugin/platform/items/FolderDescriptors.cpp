// Descriptor-based folder walking for the diagnostic log. Never calls chdir:
// the working directory belongs to the host and to every relative path in it.
// The log may run as the superuser in folders that other users can write, so
// every step checks what it reached through the descriptor it holds, never by
// a second look at the name, which someone else could change in between.
#include "platform/items/FolderDescriptors.h"

#include "platform/core/SystemCalls.h"
#include "platform/process/FileSizeSignal.h"

#include <cerrno>

namespace platform {

Descriptor openRootFolder() { return Descriptor(sys::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); }

namespace {

// Whether anyone but the caller and the superuser may add, remove or rename
// entries in the folder. Unknown counts as yes.
bool othersMayWrite(const Descriptor& folder) {
    struct stat st {};
    if (sys::fstat(folder.fd(), &st) != 0) return true;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return true;
    return st.st_uid != 0 && st.st_uid != sys::geteuid();
}

// A folder counts as entered only when it may be searched, as chdir demands.
Descriptor enterFolder(const Descriptor& parent, const std::string& name, bool followLink) {
    const int noFollow = followLink ? 0 : O_NOFOLLOW;
    Descriptor folder(sys::openat(parent.fd(), name.c_str(), O_PATH | O_DIRECTORY | noFollow | O_CLOEXEC));
    if (folder.isOpen() && sys::faccessat(folder.fd(), ".", X_OK, AT_EACCESS) != 0) folder.close();
    return folder;
}

Descriptor enterExistingFolder(const Descriptor& parent, const std::string& name) {
    if (!parent.isOpen()) return {};
    return enterFolder(parent, name, !othersMayWrite(parent));
}

// The caller's own regular file with no second name: what a link, a hard link
// or a special file planted in the log folder can never be.
bool isOwnPlainFile(const Descriptor& file) {
    struct stat st {};
    if (sys::fstat(file.fd(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && st.st_uid == sys::geteuid() && st.st_nlink == 1;
}

// What a log file is opened with: a link is not followed, a fifo or a device
// does not block the open (and is refused right after), a terminal does not
// become the host's. O_NONBLOCK changes nothing for the regular file kept.
int fileFlags(FileOpening how) {
    const int common = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    switch (how) {
    case FileOpening::ReadAppend:
        return O_RDWR | O_APPEND | common;
    case FileOpening::Append:
        return O_WRONLY | O_APPEND | common;
    case FileOpening::Truncate:
        break;
    }
    return O_WRONLY | common; // emptied only once it is known to be the log
}

} // namespace

Descriptor openFolder(const std::string& path) { return enterFolder(openRootFolder(), path, true); }

Descriptor enterOrCreateFolder(const Descriptor& parent, const std::string& name) {
    if (!parent.isOpen()) return {};
    Descriptor folder = enterExistingFolder(parent, name);
    if (folder.isOpen()) return folder;
    // mkdirat never follows a link that stands at the name: it fails there.
    if (sys::mkdirat(parent.fd(), name.c_str(), 0755) != 0) return {};
    return enterFolder(parent, name, false);
}

Descriptor openFileIn(const Descriptor& folder, const std::string& name, FileOpening how) {
    if (!folder.isOpen()) return {};
    Descriptor file(sys::openat(folder.fd(), name.c_str(), fileFlags(how), 0644));
    if (!file.isOpen() || !isOwnPlainFile(file)) return {};
    if (how == FileOpening::Truncate && sys::ftruncate(file.fd(), 0) != 0) return {};
    return file;
}

Descriptor openPathFromRootForAppend(const std::string& path) {
    // A final "/" asks for a folder, which a log file never is.
    if (path.empty() || path.back() == '/') return {};
    Descriptor folder = openRootFolder();
    std::string_view rest = path;
    while (folder.isOpen()) {
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return openFileIn(folder, std::string(rest), FileOpening::Append);
        if (slash > 0) folder = enterExistingFolder(folder, std::string(rest.substr(0, slash)));
        rest.remove_prefix(slash + 1);
    }
    return {};
}

bool writeAll(const Descriptor& file, std::string_view bytes) {
    if (!file.isOpen()) return false;
    // A log past the file-size limit loses its line, never the host.
    const FileSizeSignalHold hold;
    if (!hold.held()) return false;
    while (!bytes.empty()) {
        const ssize_t written = sys::write(file.fd(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

} // namespace platform
