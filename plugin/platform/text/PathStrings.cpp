// Path texts with the platform's rules: "/" separates, trailing separators are not
// components, doubled separators count as one.
#include "platform/text/PathStrings.h"

namespace platform {

std::string_view withoutTrailingSeparators(std::string_view path) {
    // The size test keeps a lone "/" ("//" ends as "/") and keeps back() off an empty view.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    // Still a view into the caller's text, which must outlive it.
    return path;
}

std::string lastPathComponent(std::string_view path) {
    path = withoutTrailingSeparators(path);
    if (path == "/") return "/";
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string deletingLastPathComponent(std::string_view path) {
    path = withoutTrailingSeparators(path);
    if (path == "/") return "/";
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return "";
    std::string_view parent = path.substr(0, slash);
    // A doubled separator leaves one behind: "/a//b" is cut to "/a/", then to "/a".
    while (parent.size() > 1 && parent.back() == '/')
        parent.remove_suffix(1);
    if (parent.empty()) return "/";
    return std::string(parent);
}

std::string appendingPathComponent(std::string_view path, std::string_view name) {
    std::string out(withoutTrailingSeparators(path));
    // A leading "/" in the name doesn't restart at the root: "/a" and "/b" give "/a/b".
    while (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    if (out.empty()) {
        // No separator is added, so the result is relative.
        out = std::string(name);
    } else if (!name.empty()) {
        // Only the root still ends in "/" here.
        if (out.back() != '/') out += '/';
        out += name;
    }
    return std::string(withoutTrailingSeparators(out));
}

} // namespace platform
