// Judging the names of an archive of any size in bounded memory: each entry
// is kept as one 64-bit keyed hash of its path (SipHash-2-4 under a key drawn
// for the run), sorted, and a second reading of the names asks which of them
// may meet another (the same hash twice, or a hash of a file or link above
// it). Only those few are then judged by their exact names, so a hash that
// matches by chance never refuses an archive, and a crafted one only costs
// the exact check.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace zipfuncs {

class NameHashes {
public:
    NameHashes();

    // The first reading: every entry's path (as relativeEntryPath gives it).
    void add(std::string_view path, bool isFolder);
    // Between the readings.
    void seal();
    // The second reading, each path again: notes the paths that must be
    // judged by their exact names (one that may meet another entry's name,
    // one that may lie below a file or link of the archive, and that file or
    // link).
    void note(std::string_view path);
    // After the second reading: how many hashes were noted (none: every name
    // stands alone, and no third reading is needed).
    std::size_t sealNoted();
    // The third reading: whether this path is one of those noted.
    bool noted(std::string_view path) const;

private:
    std::uint64_t hash(std::string_view path) const;

    std::uint64_t key_[2];
    // The path's hash with its low bit set for a folder, sorted by seal().
    std::vector<std::uint64_t> hashes_;
    // Hashes (low bit clear) that more than one entry has, not all folders.
    std::vector<std::uint64_t> shared_;
    std::vector<std::uint64_t> noted_;
};

} // namespace zipfuncs
