// Identity tests by device and inode.
#include "platform/ItemIdentity.h"
#include "platform/ItemPaths.h"

#include "platform/SystemCalls.h"

#include <stdlib.h>

#include <algorithm>

namespace platform {
namespace {

// Decides whether paths and open folders lead to the same item by comparing device and inode pairs
// instead of text. Paths and descriptors are turned into an Identity by a status call; containment
// is answered by climbing ".." from a folder and looking for the outer item among the identities
// gathered. An item whose status cannot be read has no identity, and a missing identity never
// counts as a match.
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
    // Given a null buffer, realpath allocates the result, so it is copied and then freed; a
    // dangling link gives null.
    char* resolved = sys::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string destination(resolved);
    ::free(resolved);
    return destination;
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
    // The folder itself comes first, so "at or above" includes being the same folder: for /a/b the
    // list is b, a, then the root.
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
    // A dangling link has no target to compare, but two spellings of it still match as entries.
    const auto entryA = identityOfPath(first, false);
    return entryA && entryA == identityOfPath(second, false);
}

bool liesWithin(const std::string& path, const std::string& folder) {
    const auto outer = identityOfPath(folder, true);
    if (!outer) return false;
    if (identityOfPath(path, false) == outer || identityOfPath(path, true) == outer) return true;
    if (namesNoFile(path)) return false;
    // Climbs from the parent, so a path where nothing stands yet can be placed too.
    if (contains(ancestorsOfPath(parentOf(path)), outer)) return true;
    // A link outside may lead inside: /tmp/l pointing to /data/a/b lies within /data, met on the
    // climb from /data/a.
    const auto destination = linkDestination(path);
    return destination && contains(ancestorsOfPath(parentOf(*destination)), outer);
}

bool placeIsAtOrAbove(const ItemPlace& place, const std::string& folderPath) {
    if (!place.folder.isOpen()) return false;
    const std::vector<Identity> folders = ancestorsOfPath(folderPath);
    // The entry is compared unfollowed first; a link counts as the folder it leads to only when
    // mustBeFolder is set.
    return contains(folders, identityAt(place.folder.fd(), place.name, false)) ||
           (place.mustBeFolder && contains(folders, identityAt(place.folder.fd(), place.name, true)));
}

bool folderIsAtOrAbove(const ItemPlace& outer, const Descriptor& inner) {
    if (!outer.folder.isOpen()) return false;
    // Links are followed here whatever mustBeFolder says.
    return contains(folderAndAncestors(inner), identityAt(outer.folder.fd(), entryName(outer), true));
}

} // namespace platform
