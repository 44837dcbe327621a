// One level of a folder: the names of its entries, in the order the directory
// gives them, each with whether it leads to a folder. Never looks below the first
// level and never changes anything.
#pragma once

#include "platform/core/Status.h"

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Called once per entry ("." and ".." are not entries). `isFolder` follows
// symbolic links: a link to a folder is a folder, a broken link is not.
using DirectoryEntryVisitor = std::function<void(std::string_view name, bool isFolder)>;

// Visits every entry of the folder. The entry's own type from the directory
// answers the folder question where it can; only links and entries of unknown
// type cost a status call.
Status forEachDirectoryEntry(const std::string& folder, const DirectoryEntryVisitor& visit);

} // namespace platform
