// The central directory, a window at a time.
#include "expand/DirectoryWindow.h"

#include "support/SystemFiles.h"

#include <algorithm>

namespace zipfuncs {

// Serves pointers into one buffered window, refilled from the asked position when a request is not
// wholly inside it; a refill overwrites the buffer, so a pointer holds only until the next call.
const unsigned char* DirectoryWindow::at(std::uint64_t position, std::size_t size) {
    if (position < start_ || position + size > start_ + bytes_.size()) {
        if (position > size_) return nullptr;
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kSize, size_ - position));
        if (size > length) return nullptr;
        bytes_.resize(length);
        if (!readFullyAt(fd_, bytes_.data(), length, offset_ + position)) {
            // Emptied so that bytes of a failed read are not served later.
            bytes_.clear();
            return nullptr;
        }
        start_ = position;
    }
    return bytes_.data() + (position - start_);
}

} // namespace zipfuncs
