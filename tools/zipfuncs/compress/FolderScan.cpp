// Folder listings for the walk of a tree being compressed.
#include "compress/FolderScan.h"

#include "platform/core/SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace zipfuncs {

bool readLinkTarget(int folderFd, const char* name, const struct stat& info, std::string& target) {
    target.assign(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 256, '\0');
    const ssize_t length = platform::sys::readlinkat(folderFd, name, target.data(), target.size());
    if (length < 0) return false;
    target.resize(static_cast<std::size_t>(length));
    return true;
}

void scanFolder(int folderFd, FolderScan& scan) {
    if (!listNames(folderFd, scan.names)) {
        scan.error = errno;
        return;
    }
    std::sort(scan.names.begin(), scan.names.end());
    if (scan.names.size() > FolderScan::kExaminedMost) return;
    scan.examined.resize(scan.names.size());
    for (std::size_t i = 0; i < scan.names.size(); ++i) {
        ExaminedName& item = scan.examined[i];
        const char* name = scan.names[i].c_str();
        if (platform::sys::fstatat(folderFd, name, &item.info, AT_SYMLINK_NOFOLLOW) != 0) {
            item.error = errno;
            continue;
        }
        if (S_ISLNK(item.info.st_mode) && !readLinkTarget(folderFd, name, item.info, item.target))
            item.linkError = errno;
    }
}

void ScanAhead::publish(FileIdentity opened, FolderScan scan) {
    {
        const std::lock_guard lock(mutex_);
        opened_ = opened;
        scan_ = std::move(scan);
        done_ = true;
    }
    published_.notify_all();
}

bool ScanAhead::take(const struct stat& wanted, FolderScan& scan) {
    std::unique_lock lock(mutex_);
    published_.wait(lock, [this] { return done_; });
    if (!opened_.matches(wanted) || scan_.error != 0) return false;
    scan = std::move(scan_);
    return true;
}

} // namespace zipfuncs
