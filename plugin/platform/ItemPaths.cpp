// The shared path-text rules of the file operations.
#include "platform/ItemPaths.h"

namespace platform {

// System calls stop at the first NUL, so "a\0b" would act on "a".
bool namesNoFile(const std::string& path) { return path.empty() || path.find('\0') != std::string::npos; }

std::string withoutTrailingSeparators(const std::string& path) {
    std::string trimmed = path;
    // The last character is kept, so "///" becomes "/" and not an empty path.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    return trimmed;
}

std::string parentOf(const std::string& path) {
    const std::string trimmed = withoutTrailingSeparators(path);
    const auto slash = trimmed.find_last_of('/');
    // Examples: "a" gives ".", "/a" gives "/", "/a/b/" gives "/a".
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return trimmed.substr(0, slash);
}

} // namespace platform
