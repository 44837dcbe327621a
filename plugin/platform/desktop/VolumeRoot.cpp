// The volume prefix, from TESSALINE_VOLUMES or the user's removable-volume
// folder. udisks mounts a stick at /media/USER/LABEL on Debian and Ubuntu and at
// /run/media/USER/LABEL on Fedora and Arch; macOS and a tree set up like it
// have /Volumes.
#include "platform/desktop/VolumeRoot.h"

#include "platform/core/SystemCalls.h"
#include "platform/desktop/UserFolders.h"

#include <cstdlib>

namespace platform {

namespace {

bool isFolder(const std::string& path) {
    struct stat st {};
    return sys::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string volumePrefix() {
    const char* configured = std::getenv("TESSALINE_VOLUMES");
    if (configured != nullptr && *configured != '\0') {
        std::string prefix(configured);
        while (prefix.size() > 1 && prefix.back() == '/')
            prefix.pop_back();
        if (prefix != "/") prefix += '/';
        return prefix;
    }
    const std::string user = userName();
    if (!user.empty()) {
        for (const char* desktopRoot : {"/media/", "/run/media/"}) {
            const std::string folder = desktopRoot + user;
            if (isFolder(folder)) return folder + "/";
        }
    }
    return "/Volumes/";
}

} // namespace platform
