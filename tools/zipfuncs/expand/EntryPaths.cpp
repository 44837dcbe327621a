// Entry name checks. They look at names only; libarchive's secure extraction
// flags check the disk again while writing.
#include "expand/EntryPaths.h"

#include <unordered_set>

namespace zipfuncs {

std::optional<std::string> relativeEntryPath(std::string_view name) {
    if (name.empty() || name.front() == '/') return std::nullopt;
    std::string path;
    std::size_t start = 0;
    while (start <= name.size()) {
        auto slash = name.find('/', start);
        if (slash == std::string_view::npos) slash = name.size();
        const auto component = name.substr(start, slash - start);
        start = slash + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") return std::nullopt;
        if (!path.empty()) path += '/';
        path += component;
    }
    return path;
}

std::optional<std::string> entryThroughLink(const std::vector<EntryName>& entries) {
    std::unordered_set<std::string_view> links;
    for (const auto& entry : entries)
        if (entry.isLink) links.insert(entry.path);
    if (links.empty()) return std::nullopt;
    auto throughLink = [&](const std::string& path) {
        for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            if (links.count(std::string_view(path).substr(0, slash))) return true;
        return false;
    };
    for (const auto& entry : entries) {
        if (throughLink(entry.path)) return entry.path;
        if (!entry.linkedTo.empty() && (throughLink(entry.linkedTo) || links.count(entry.linkedTo))) return entry.path;
    }
    return std::nullopt;
}

} // namespace zipfuncs
