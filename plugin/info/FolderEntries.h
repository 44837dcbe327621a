// One level of a folder, listed or counted by the kind of entry: folders (links to
// folders included) or everything else. Looks at nothing below the first level.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class EntryKind { Folders, Files };

// The names of the entries of that kind as a line-feed list, in the directory's
// own order; nothing when the folder cannot be listed.
std::optional<std::string> folderEntryNames(const std::string& folder, EntryKind kind);

// The number of entries of that kind; nothing when the folder cannot be listed.
std::optional<uint64_t> countFolderEntries(const std::string& folder, EntryKind kind);
