// One open descriptor of a file or folder, closed when its owner goes. The one
// handle type of the platform layer: file copies, tree walks and the log's folder
// walk all hold their descriptors through it, so none is ever leaked on an early
// return. Never duplicates or shares a descriptor behind its owner's back.
#pragma once

namespace platform {

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept;
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Hands the descriptor to the caller, who closes it from then on.
    int release();
    // Closes now; the answer of close (0, or -1 with errno), so that a late write
    // error of a network file system is seen.
    int close();

private:
    int fd_ = -1;
};

} // namespace platform
