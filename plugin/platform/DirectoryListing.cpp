// Directory listing over readdir. At most one status call per entry, and none
// where the directory entry's type already tells whether it is a folder.
#include "platform/DirectoryListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool leadsToFolder(int folderFd, const struct dirent& entry) {
    switch (entry.d_type) {
    case DT_DIR:
        return true;
    case DT_LNK:
    case DT_UNKNOWN: {
        struct stat st {};
        // A broken link or an entry removed since the read is not a folder.
        return ::fstatat(folderFd, entry.d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    default:
        return false;
    }
}

} // namespace

ListingOutcome forEachDirectoryEntry(const std::string& folder, const DirectoryEntryVisitor& visit) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return ListingOutcome{false, std::strerror(errno)};
    const int folderFd = ::dirfd(dir);
    int readError = 0;
    for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            readError = errno;
            break;
        }
        if (isDotOrDotDot(entry->d_name)) continue;
        visit(entry->d_name, leadsToFolder(folderFd, *entry));
    }
    ::closedir(dir);
    if (readError != 0) return ListingOutcome{false, std::strerror(readError)};
    return ListingOutcome{true, {}};
}

} // namespace platform
