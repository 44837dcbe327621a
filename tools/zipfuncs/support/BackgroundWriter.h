// Writes blocks to a descriptor on a thread of its own, so that the next block
// can be read and sealed while the last one goes to disk. Blocks are written
// in the order handed over; a failed write stops all later ones. Where no
// thread can be had (an address-space limit), each block is written at once
// by the caller.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace zipfuncs {

class BackgroundWriter {
public:
    explicit BackgroundWriter(int fd);
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Hands over the first `size` bytes of `block` and gives back in it a
    // buffer that is free to fill. Waits while the previous block is being
    // written; false (errno set) once a write has failed.
    bool write(std::vector<unsigned char>& block, std::size_t size);
    // Waits for everything handed over; false (errno set) if any write failed.
    bool finish();

private:
    void run();
    // Waits until the block handed over before is written; false, with errno
    // set, once a write has failed.
    bool waitForTheWriter(std::unique_lock<std::mutex>& lock);

    int fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<unsigned char> pending_;
    std::size_t pendingSize_ = 0;
    bool hasPending_ = false;
    bool stopping_ = false;
    int error_ = 0;
    std::thread thread_;
};

} // namespace zipfuncs
