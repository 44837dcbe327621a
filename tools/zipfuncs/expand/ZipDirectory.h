// What a zip archive's own central directory and local headers say about
// each entry, read beside libarchive for what libarchive does not keep: the
// name as its exact bytes (libarchive converts names flagged UTF-8 and
// composes decomposed characters on the way), the times of the NTFS field
// (which libarchive does not read) and of the extended timestamp as the
// signed numbers they are (libarchive reads them unsigned, so 1960 becomes
// 2096), and whether the entry carries Unix modes at all.
// It only reads; a damaged or hostile directory gives fewer entries, never a
// failure: libarchive judges the archive itself.
#pragma once

#include "zip/ZipTimes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zipfuncs {

// Where a WinZip AES entry's data is and how it is made, for reading it
// without libarchive's AES.
struct AesEntryData {
    std::uint64_t dataOffset = 0; // the salt's first byte
    std::uint64_t storedSize = 0; // salt, verifier, data and code
    std::uint64_t size = 0;       // as expanded
    std::uint32_t crc = 0;        // checked only when the vendor version is 1
    std::uint16_t version = 0;    // AE-1 or AE-2
    unsigned char strength = 0;   // 1, 2, 3: AES-128, -192, -256
    std::uint16_t method = 0;     // of the data before encryption
};

struct DirectoryEntry {
    bool hasUnixMode = false;   // made on Unix with a mode in the external attributes
    std::uint32_t unixMode = 0; // that mode, its file type bits included
    // From the NTFS field, or else the extended timestamp (signed seconds);
    // without either the DOS field that libarchive reads stands.
    std::optional<ZipTime> modified;
    std::optional<ZipTime> accessed;
    std::optional<AesEntryData> aes; // a WinZip AES entry whose local header was found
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

// The times of one entry from the extra fields of its local and central
// headers, taken as readZipDirectory takes them.
void entryTimesOf(const unsigned char* localExtra, std::size_t localLength, const unsigned char* centralExtra,
                  std::size_t centralLength, std::optional<ZipTime>& modified, std::optional<ZipTime>& accessed);

// The WinZip AES field of the central header `central` (46 bytes, then its
// name and `extraLength` bytes of extra fields at `extra`), its data offset
// left unset; none when the entry is no such entry.
std::optional<AesEntryData> aesEntryData(const unsigned char* central, const unsigned char* extra,
                                         std::size_t extraLength);

} // namespace zipfuncs
