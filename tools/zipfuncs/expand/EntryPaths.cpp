// Entry name checks. They look at names only; libarchive's secure extraction
// flags check the disk again while writing.
#include "expand/EntryPaths.h"

#include <algorithm>
#include <unordered_set>

namespace zipfuncs {
namespace {

// Paths in an order where everything below a folder follows it at once:
// "/" sorts before every other byte.
bool beforeInTreeOrder(std::string_view a, std::string_view b) {
    // Judges entry names by text alone, in three steps that build on each other. relativeEntryPath
    // brings a name to plain components, and the other two functions compare such paths byte by
    // byte, so they need names already in that form. entryThroughLink looks for symbolic link
    // entries among a path's parents; collidingEntry sorts the paths in tree order and compares
    // neighbours.
    const auto key = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i)
        if (a[i] != b[i]) return key(a[i]) < key(b[i]);
    return a.size() < b.size();
}

} // namespace

std::optional<std::string> relativeEntryPath(std::string_view name) {
    if (name.empty() || name.front() == '/') return std::nullopt;
    std::string path;
    std::size_t start = 0;
    // The bound includes the size itself, so a trailing slash yields one last empty component,
    // which is skipped: "a/b/" gives "a", "b" and "", and the result is "a/b".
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
    // The views point into the strings of `entries`. All links are gathered before any path is
    // judged, so a link that comes after the entry below it still counts.
    std::unordered_set<std::string_view> links;
    for (const auto& entry : entries)
        if (entry.isLink) links.insert(entry.path);
    if (links.empty()) return std::nullopt;
    auto throughLink = [&](const std::string& path) {
        // Tries each parent but not the path itself, so a link entry is not refused for its own
        // name: "a/b/c" is looked up as "a" and "a/b".
        for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            if (links.count(std::string_view(path).substr(0, slash))) return true;
        return false;
    };
    for (const auto& entry : entries) {
        if (throughLink(entry.path)) return entry.path;
        // A hard link is refused also when its target is itself a symbolic link entry, not just
        // when it lies below one.
        if (!entry.linkedTo.empty() && (throughLink(entry.linkedTo) || links.count(entry.linkedTo))) return entry.path;
    }
    return std::nullopt;
}

std::optional<std::string> collidingEntry(const std::vector<EntryName>& names, const std::vector<bool>& isFolder) {
    std::vector<std::size_t> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return beforeInTreeOrder(names[a].path, names[b].path); });
    // Comparing neighbours is enough because of the tree order. In plain byte order "a-b" would
    // stand between "a" and "a/b" and hide that a file "a" has something below it.
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        const std::string& path = names[order[i]].path;
        const std::string& next = names[order[i + 1]].path;
        if (next == path && !(isFolder[order[i]] && isFolder[order[i + 1]])) return next;
        // Only a folder can have something below it.
        if (!isFolder[order[i]] && next.size() > path.size() && next.compare(0, path.size(), path) == 0 &&
            next[path.size()] == '/')
            return next;
    }
    return std::nullopt;
}

} // namespace zipfuncs
