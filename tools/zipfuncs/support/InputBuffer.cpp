// Buffered reading for the age decoder.
#include "support/InputBuffer.h"

#include "platform/core/SystemCalls.h"

#include <algorithm>
#include <cstring>

namespace zipfuncs {

// Unread bytes lie between start_ and end_ of one fixed buffer: fill() reads more behind them,
// consume() moves start_ past what was used, and takeLine() calls fill() until a line feed turns
// up. A read of zero bytes sets ended_, and the descriptor is not read again.
InputBuffer::InputBuffer(int fd, std::size_t capacity) : fd_(fd), buffer_(capacity) {}

bool InputBuffer::fill(std::size_t count) {
    count = std::min(count, buffer_.size());
    // True can come with fewer than `count` bytes once the input has ended, so callers check
    // size().
    if (size() >= count || ended_) return true;
    // Moving the unread bytes forward invalidates pointers taken from data() earlier.
    if (buffer_.size() - start_ < count) {
        std::memmove(buffer_.data(), buffer_.data() + start_, size());
        end_ -= start_;
        start_ = 0;
    }
    while (size() < count) {
        const ssize_t got = platform::sys::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (got < 0) return false;
        if (got == 0) {
            ended_ = true;
            break;
        }
        end_ += static_cast<std::size_t>(got);
    }
    return true;
}

InputBuffer::Line InputBuffer::takeLine(std::string& line, std::size_t longest) {
    line.clear();
    std::size_t scanned = 0;
    for (;;) {
        const auto* begin = data();
        const auto* feed = static_cast<const unsigned char*>(std::memchr(begin + scanned, '\n', size() - scanned));
        if (feed != nullptr) {
            const auto length = static_cast<std::size_t>(feed - begin);
            if (length > longest) return Line::TooLong;
            line.assign(reinterpret_cast<const char*>(begin), length);
            consume(length + 1);
            return Line::Complete;
        }
        scanned = size();
        // With `longest` 5, five bytes may still be followed by their feed; six without one cannot
        // fit.
        if (scanned > longest) return Line::TooLong;
        if (ended_) return Line::Ended;
        if (!fill(scanned + 1)) return Line::Failed;
        if (size() == scanned && ended_) return Line::Ended;
    }
}

} // namespace zipfuncs
