// What the archive helper's fuzz targets share: a scratch folder made once per
// process and removed at its exit, the input written to a file, and the names
// a folder holds.
#pragma once

#include "FuzzCheck.h"
#include "support/SystemFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace zipfuncs_fuzz {

// A fresh folder /tmp/zipfuncs-fuzz-NAME-XXXXXX, removed with everything in it
// when the process exits. Call once per process.
inline std::string makeScratchFolder(const std::string& name) {
    static std::string folder;
    std::string pattern = "/tmp/zipfuncs-fuzz-" + name + "-XXXXXX";
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    folder = pattern;
    std::atexit([] { zipfuncs::removeTree(folder); });
    return folder;
}

inline void writeWhole(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    FUZZ_CHECK(fd >= 0 && ::write(fd, data, size) == static_cast<ssize_t>(size));
    ::close(fd);
}

// The names in the folder, "." and ".." left out.
inline std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    FUZZ_CHECK(listing != nullptr);
    while (const dirent* item = ::readdir(listing))
        if (std::string_view(item->d_name) != "." && std::string_view(item->d_name) != "..") names.insert(item->d_name);
    ::closedir(listing);
    return names;
}

} // namespace zipfuncs_fuzz
