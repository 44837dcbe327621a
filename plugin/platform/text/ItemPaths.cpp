// The shared path-text rules of the file operations.
#include "platform/text/ItemPaths.h"

#include "platform/text/PathStrings.h"

namespace platform {

bool namesNoFile(const std::string& path) { return path.empty() || path.find('\0') != std::string::npos; }

std::string parentOf(const std::string& path) {
    const std::string_view trimmed = withoutTrailingSeparators(path);
    const auto slash = trimmed.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // The root itself ends here too, as its own parent.
    if (slash == 0) return "/";
    // Cuts at one separator only: "/a//b" gives "/a/", where deletingLastPathComponent gives "/a".
    return std::string(trimmed.substr(0, slash));
}

} // namespace platform
