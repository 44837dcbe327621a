// What a zip archive's own central directory and local headers say about
// each entry, read beside libarchive for what libarchive does not keep: the
// name as its exact bytes (libarchive converts names flagged UTF-8 and
// composes decomposed characters on the way), the extended-timestamp times
// as the signed numbers they are (libarchive reads them unsigned, so 1960
// becomes 2096), and whether the entry carries Unix modes at all.
// It only reads; a damaged or hostile directory gives fewer entries, never a
// failure: libarchive judges the archive itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zipfuncs {

struct DirectoryEntry {
    bool hasUnixMode = false;             // made on Unix with a mode in the external attributes
    std::uint32_t unixMode = 0;           // that mode, its file type bits included
    std::optional<std::int64_t> modified; // from the "UT" extra field, signed seconds
    std::optional<std::int64_t> accessed;
};

struct ZipDirectory {
    // By the entry's name, byte for byte.
    std::unordered_map<std::string, DirectoryEntry> entries;
    // Offsets in the file of the high bytes of every flag word (local and
    // central headers) that has the UTF-8 name flag (bit 11) set, in order.
    std::vector<std::uint64_t> utf8FlagBytes;

    const DirectoryEntry* find(const std::string& name) const {
        const auto it = entries.find(name);
        return it == entries.end() ? nullptr : &it->second;
    }
};

// Reads the directory of the archive open at `fd` (`fileSize` bytes long).
ZipDirectory readZipDirectory(int fd, std::uint64_t fileSize);

} // namespace zipfuncs
