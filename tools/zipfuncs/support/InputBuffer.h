// A read buffer over a descriptor for formats read front to back: lines of a
// text header, then large binary blocks, with a look past the end of a block
// to tell whether it was the last. Never holds more than its capacity.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zipfuncs {

class InputBuffer {
public:
    InputBuffer(int fd, std::size_t capacity);

    // Buffers at least `count` bytes (at most the capacity) unless the input
    // ends first. Returns false with errno set when reading fails.
    bool fill(std::size_t count);
    const unsigned char* data() const { return buffer_.data() + start_; }
    std::size_t size() const { return end_ - start_; }
    void consume(std::size_t count) { start_ += count; }
    bool atEnd() const { return ended_ && size() == 0; }

    enum class Line { Complete, TooLong, Ended, Failed };
    // Takes one line, without its line feed, of at most `longest` bytes.
    Line takeLine(std::string& line, std::size_t longest);

private:
    int fd_;
    std::vector<unsigned char> buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
};

} // namespace zipfuncs
