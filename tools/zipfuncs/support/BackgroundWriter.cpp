// The writer thread of the age payload.
#include "support/BackgroundWriter.h"

#include "support/SystemFiles.h"

#include <cerrno>
#include <system_error>

namespace zipfuncs {

// When no thread can be started, thread_ stays unjoinable, and write() then writes on the caller's
// thread.
BackgroundWriter::BackgroundWriter(int fd) : fd_(fd) {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
    }
}

// A block still pending is written before the thread ends, but its failure is reported only to a
// caller of finish().
BackgroundWriter::~BackgroundWriter() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool BackgroundWriter::write(std::vector<unsigned char>& block, std::size_t size) {
    if (!thread_.joinable()) {
        if (error_ == 0 && !writeFully(fd_, block.data(), size)) error_ = errno;
        errno = error_;
        return error_ == 0;
    }
    std::unique_lock lock(mutex_);
    if (!waitForTheWriter(lock)) return false;
    // The blocks are exchanged without copying: the caller gets the previous buffer, old contents
    // included, grown if needed to the size of the one handed over.
    pending_.swap(block);
    if (block.size() < pending_.size()) block.resize(pending_.size());
    pendingSize_ = size;
    hasPending_ = true;
    lock.unlock();
    changed_.notify_all();
    return true;
}

bool BackgroundWriter::finish() {
    if (!thread_.joinable()) {
        errno = error_;
        return error_ == 0;
    }
    std::unique_lock lock(mutex_);
    return waitForTheWriter(lock);
}

bool BackgroundWriter::waitForTheWriter(std::unique_lock<std::mutex>& lock) {
    // An error, once set, stays, so every later call fails with the same errno.
    changed_.wait(lock, [this] { return !hasPending_ || error_ != 0; });
    if (error_ != 0) {
        errno = error_;
        return false;
    }
    return true;
}

void BackgroundWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return hasPending_ || stopping_; });
        if (!hasPending_) return;
        // Writing without the lock is possible because hasPending_ stays true meanwhile, which
        // keeps write() from swapping pending_.
        lock.unlock();
        const bool written = writeFully(fd_, pending_.data(), pendingSize_);
        // errno belongs to this thread and locking might change it, so it is saved first and
        // passed on through error_.
        const int error = written ? 0 : errno;
        lock.lock();
        if (!written) error_ = error;
        hasPending_ = false;
        changed_.notify_all();
        if (!written) return;
    }
}

} // namespace zipfuncs
