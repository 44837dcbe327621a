// Descriptor-based folder walking for the diagnostic log. Never calls chdir:
// the working directory belongs to the host and to every relative path in it.
#include "platform/FolderDescriptors.h"

#include "platform/FileSizeSignal.h"
#include "platform/SystemCalls.h"

#include <cerrno>

namespace platform {

Descriptor openRootFolder() { return Descriptor(sys::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); }

namespace {

// A folder counts as entered only when it may be searched, as chdir demands.
Descriptor enterFolder(const Descriptor& parent, const std::string& name) {
    Descriptor folder(sys::openat(parent.fd(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.isOpen() && sys::faccessat(folder.fd(), ".", X_OK, AT_EACCESS) != 0) folder.close();
    return folder;
}

} // namespace

Descriptor openFolder(const std::string& path) { return enterFolder(openRootFolder(), path); }

Descriptor enterOrCreateFolder(const Descriptor& parent, const std::string& name) {
    if (!parent.isOpen()) return {};
    Descriptor folder = enterFolder(parent, name);
    if (folder.isOpen()) return folder;
    if (sys::mkdirat(parent.fd(), name.c_str(), 0777) != 0) return {};
    return enterFolder(parent, name);
}

Descriptor openFileIn(const Descriptor& folder, const std::string& name, FileOpening how) {
    if (!folder.isOpen()) return {};
    const int flags = how == FileOpening::ReadAppend ? O_RDWR | O_APPEND | O_CREAT : O_WRONLY | O_TRUNC | O_CREAT;
    return Descriptor(sys::openat(folder.fd(), name.c_str(), flags | O_CLOEXEC, 0666));
}

Descriptor openPathFromRootForAppend(const std::string& path) {
    const Descriptor root = openRootFolder();
    if (!root.isOpen()) return {};
    return Descriptor(sys::openat(root.fd(), path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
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
