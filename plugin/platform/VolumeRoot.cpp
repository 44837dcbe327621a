// The volume prefix, from TESSALINE_VOLUMES or the default.
#include "platform/VolumeRoot.h"

#include <cstdlib>

namespace platform {

std::string volumePrefix() {
    const char* configured = std::getenv("TESSALINE_VOLUMES");
    if (configured == nullptr || *configured == '\0') return "/Volumes/";
    std::string prefix(configured);
    while (prefix.size() > 1 && prefix.back() == '/')
        prefix.pop_back();
    if (prefix != "/") prefix += '/';
    return prefix;
}

} // namespace platform
