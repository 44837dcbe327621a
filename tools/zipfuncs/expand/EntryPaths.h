// Which archive entries may be expanded: a name must stay inside the
// destination folder, by its own components and by the links that the
// archive itself makes. The whole archive is judged before anything is
// written, so that one bad entry stops the expansion, not half of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zipfuncs {

// The entry's name as a relative path of plain components ("a/./b/" gives
// "a/b"); empty optional for an absolute name or one with a ".." component.
// An entry that names the folder itself ("./") gives an empty string.
std::optional<std::string> relativeEntryPath(std::string_view name);

struct EntryName {
    std::string path;     // as relativeEntryPath gave it
    bool isLink = false;  // a symbolic link entry
    std::string linkedTo; // for a hard link entry: its target, made relative the same way
};

// The first entry that would be written through a link the archive makes
// (an entry below a symbolic link entry), or empty when there is none.
std::optional<std::string> entryThroughLink(const std::vector<EntryName>& entries);

// The first of two entries that would make the same item (unless both are
// folders), or of an entry below one that is not a folder: either would leave
// one of them lost. `isFolder` is indexed as `names`.
std::optional<std::string> collidingEntry(const std::vector<EntryName>& names, const std::vector<bool>& isFolder);

} // namespace zipfuncs
