// An archive's central directory read a window at a time, so that a
// directory of millions of entries never stands in memory whole; a header
// always fits in the window whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zipfuncs {

class DirectoryWindow {
public:
    // The directory is the `size` bytes at `offset` in the archive open at `fd`.
    DirectoryWindow(int fd, std::uint64_t offset, std::uint64_t size) : fd_(fd), offset_(offset), size_(size) {}

    // The `size` bytes at `position` in the directory, or null when they are
    // not all inside it or cannot be read.
    const unsigned char* at(std::uint64_t position, std::size_t size);

private:
    static constexpr std::size_t kSize = 1 << 20;
    int fd_;
    std::uint64_t offset_;
    std::uint64_t size_;
    std::uint64_t start_ = 0;
    std::vector<unsigned char> bytes_;
};

} // namespace zipfuncs
