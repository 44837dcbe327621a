// Identity tests by device and inode.
#include "platform/items/ItemIdentity.h"
#include "platform/text/ItemPaths.h"

#include "platform/core/SystemCalls.h"
#include "platform/items/DirectoryListing.h"
#include "platform/text/PathStrings.h"

#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace platform {
namespace {

std::optional<Identity> identityOfPath(const std::string& path, bool followLinks) {
    if (namesNoFile(path)) return std::nullopt;
    return identityAt(AT_FDCWD, path, followLinks);
}

bool contains(const std::vector<Identity>& folders, const std::optional<Identity>& item) {
    return item && std::find(folders.begin(), folders.end(), *item) != folders.end();
}

std::vector<Identity> ancestorsOfPath(const std::string& folderPath) {
    return folderAndAncestors(openFolderPath(folderPath));
}

// Where a link leads, as the system resolves it; nothing for an item that is no link.
std::optional<std::string> linkDestination(const std::string& path) {
    struct stat st {};
    if (sys::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
    char* resolved = sys::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string destination(resolved);
    ::free(resolved);
    return destination;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The components of a path, "." and empty ones left out; nothing for a path
// that climbs through "..", which a comparison by text cannot follow.
std::optional<std::vector<std::string>> componentsOf(const std::string& path) {
    std::vector<std::string> parts;
    size_t from = 0;
    while (from <= path.size()) {
        size_t to = path.find('/', from);
        if (to == std::string::npos) to = path.size();
        const std::string part = path.substr(from, to - from);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.push_back(part);
        from = to + 1;
    }
    return parts;
}

// Whether the folder holds an entry of the first name and none of the second.
bool holdsOnlyTheFirst(const std::string& folder, const std::string& first, const std::string& second) {
    bool holdsFirst = false, holdsSecond = false;
    const Status listed = forEachDirectoryEntry(folder, [&](std::string_view name, bool) {
        holdsFirst = holdsFirst || name == first;
        holdsSecond = holdsSecond || name == second;
    });
    return listed.ok() && holdsFirst && !holdsSecond;
}

// Whether `second` reaches the item `first` reaches only because the file system
// ignores case (exFAT, FAT, NTFS through some drivers, ext4 folders with
// casefolding): the two paths differ only in the case of some components, and
// each folder where they differ holds an entry of the first spelling and none
// of the second. Device and inode cannot tell: a FUSE file system may number
// one item twice, once for each spelling by which it was reached.
bool sameEntryUnderAnotherCase(const std::string& first, const std::string& second) {
    if (first.starts_with('/') != second.starts_with('/')) return false;
    const auto a = componentsOf(first), b = componentsOf(second);
    if (!a || !b || a->size() != b->size() || *a == *b) return false;
    std::string folder = first.starts_with('/') ? "/" : ".";
    for (size_t i = 0; i < a->size(); ++i) {
        const std::string& mine = (*a)[i];
        const std::string& theirs = (*b)[i];
        if (mine != theirs && (!equalIgnoringAsciiCase(mine, theirs) || !holdsOnlyTheFirst(folder, mine, theirs))) {
            return false;
        }
        folder = appendingPathComponent(folder, mine);
    }
    return true;
}

} // namespace

Identity identityOf(const struct stat& st) {
    return Identity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::optional<Identity> identityOf(const Descriptor& item) {
    struct stat st {};
    if (!item.isOpen() || sys::fstat(item.fd(), &st) != 0) return std::nullopt;
    return identityOf(st);
}

std::optional<Identity> identityAt(int folder, const std::string& name, bool followLinks) {
    struct stat st {};
    if (sys::fstatat(folder, name.c_str(), &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return identityOf(st);
}

std::vector<Identity> folderAndAncestors(const Descriptor& folder) {
    std::vector<Identity> found;
    auto current = identityOf(folder);
    if (!current) return found;
    found.push_back(*current);
    Descriptor here(sys::openat(folder.fd(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    while (here.isOpen()) {
        current = identityOf(here);
        if (!current || *current == found.back()) break; // the root is its own parent
        found.push_back(*current);
        here = Descriptor(sys::openat(here.fd(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return found;
}

bool sameItem(const std::string& first, const std::string& second) {
    const auto a = identityOfPath(first, true);
    if (a && a == identityOfPath(second, true)) return true;
    const auto entryA = identityOfPath(first, false);
    if (!entryA) return false;
    const auto entryB = identityOfPath(second, false);
    if (!entryB) return false;
    return entryA == entryB || (entryA->device == entryB->device && sameEntryUnderAnotherCase(first, second));
}

bool liesWithin(const std::string& path, const std::string& folder) {
    const auto outer = identityOfPath(folder, true);
    if (!outer) return false;
    if (identityOfPath(path, false) == outer || identityOfPath(path, true) == outer) return true;
    if (namesNoFile(path)) return false;
    if (contains(ancestorsOfPath(parentOf(path)), outer)) return true;
    const auto destination = linkDestination(path);
    return destination && contains(ancestorsOfPath(parentOf(*destination)), outer);
}

bool placeIsAtOrAbove(const ItemPlace& place, const std::string& folderPath) {
    if (!place.folder.isOpen()) return false;
    const std::vector<Identity> folders = ancestorsOfPath(folderPath);
    return contains(folders, identityAt(place.folder.fd(), place.name, false)) ||
           (place.mustBeFolder && contains(folders, identityAt(place.folder.fd(), place.name, true)));
}

bool folderIsAtOrAbove(const ItemPlace& outer, const Descriptor& inner) {
    if (!outer.folder.isOpen()) return false;
    return contains(folderAndAncestors(inner), identityAt(outer.folder.fd(), entryName(outer), true));
}

} // namespace platform
