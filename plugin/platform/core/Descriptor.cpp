// The descriptor handle.
#include "platform/core/Descriptor.h"

#include "platform/core/SystemCalls.h"

#include <utility>

namespace platform {

Descriptor::~Descriptor() { close(); }

Descriptor::Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

int Descriptor::release() { return std::exchange(fd_, -1); }

int Descriptor::close() {
    if (fd_ < 0) return 0;
    // Linux releases the descriptor whatever close answers: it is never retried.
    return sys::close(std::exchange(fd_, -1));
}

} // namespace platform
