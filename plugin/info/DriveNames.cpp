// Drive names. A mount path with a line feed in it cannot be told apart in the
// list, so such a volume is left out rather than listed as two names that lead
// nowhere.
#include "info/DriveNames.h"

#include "info/LineFeedList.h"
#include "platform/desktop/VolumeRoot.h"
#include "platform/desktop/Volumes.h"

std::string driveName(std::string_view mountPath, std::string_view volumePrefix) {
    if (mountPath.size() > volumePrefix.size() && mountPath.substr(0, volumePrefix.size()) == volumePrefix) {
        const std::string_view rest = mountPath.substr(volumePrefix.size());
        if (rest.find('/') == std::string_view::npos) return std::string(rest);
    }
    return std::string(mountPath);
}

std::optional<std::string> driveNameList() {
    const auto mountPaths = platform::localVolumeMountPaths();
    if (!mountPaths) return std::nullopt;
    const std::string prefix = platform::volumePrefix();
    std::string list;
    for (const auto& mountPath : *mountPaths) {
        if (mountPath.find('\n') != std::string::npos) continue;
        // A mount point that has vanished, or whose file system no longer answers,
        // is left out, as is every volume the system cannot describe.
        if (!platform::fileSystemCapacity(mountPath).ok()) continue;
        appendToLineFeedList(list, driveName(mountPath, prefix));
    }
    return list;
}
