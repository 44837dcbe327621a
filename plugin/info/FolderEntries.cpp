// Listing and counting entries over the platform's directory listing.
#include "info/FolderEntries.h"

#include "info/LineFeedList.h"
#include "platform/items/DirectoryListing.h"

namespace {

// An entry is kept when both sides agree: a folder when folders are asked for (true == true),
// anything else when files are (false == false).
bool isWanted(EntryKind kind, bool isFolder) { return isFolder == (kind == EntryKind::Folders); }

} // namespace

std::optional<std::string> folderEntryNames(const std::string& folder, EntryKind kind) {
    std::string list;
    const auto listing = platform::forEachDirectoryEntry(folder, [&](std::string_view name, bool isFolder) {
        if (isWanted(kind, isFolder)) appendToLineFeedList(list, name);
    });
    // A listing that fails partway discards the names already gathered, so a partial list is never
    // returned as complete.
    if (!listing.ok()) return std::nullopt;
    return list;
}

std::optional<uint64_t> countFolderEntries(const std::string& folder, EntryKind kind) {
    uint64_t count = 0;
    const auto listing = platform::forEachDirectoryEntry(folder, [&](std::string_view, bool isFolder) {
        if (isWanted(kind, isFolder)) ++count;
    });
    // Keeps a failed listing distinct from an empty folder, which gives 0.
    if (!listing.ok()) return std::nullopt;
    return count;
}
