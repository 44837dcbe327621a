// Opening the place of an item.
#include "platform/items/ItemPlace.h"
#include "platform/text/ItemPaths.h"
#include "platform/text/PathStrings.h"

#include "platform/core/SystemCalls.h"

namespace platform {

// Splits a path into an open folder and a last component, so that later lookups start from the
// held descriptor. openPlaceOf gets that folder through openFolderPath, and the two tests look the
// name up in it, answering false when it is not open.
Descriptor openFolderPath(const std::string& path) {
    if (namesNoFile(path)) return {};
    return Descriptor(sys::openat(AT_FDCWD, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

Result<ItemPlace> openPlaceOf(const std::string& path) {
    if (namesNoFile(path)) return failure(ENOENT);
    const std::string_view trimmed = withoutTrailingSeparators(path);
    ItemPlace place;
    place.mustBeFolder = trimmed.size() != path.size();
    std::string folder;
    if (trimmed == "/") {
        folder = "/";
        place.name = ".";
        place.isRoot = true;
    } else if (const auto slash = trimmed.find_last_of('/'); slash == std::string::npos) {
        folder = ".";
        place.name = trimmed;
    } else {
        // "a/b" gives folder "a/" and name "b".
        folder = trimmed.substr(0, slash + 1); // "/" stays for an item of the root
        place.name = trimmed.substr(slash + 1);
    }
    place.folder = openFolderPath(folder);
    if (!place.folder.isOpen()) return lastFailure();
    return place;
}

std::string entryName(const ItemPlace& place) { return place.mustBeFolder ? place.name + "/" : place.name; }

// With mustBeFolder the name ends in "/", so a plain file does not count, and a link is followed
// despite AT_SYMLINK_NOFOLLOW.
bool placeTaken(const ItemPlace& place) {
    struct stat st {};
    return place.folder.isOpen() &&
           sys::fstatat(place.folder.fd(), entryName(place).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Uses the bare name, since an added "/" would let a link to a folder pass as one.
bool placeHoldsFolder(const ItemPlace& place) {
    struct stat st {};
    return place.folder.isOpen() &&
           sys::fstatat(place.folder.fd(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

} // namespace platform
