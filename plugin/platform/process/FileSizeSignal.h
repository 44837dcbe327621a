// Keeps the file-size limit's signal (SIGXFSZ) from ending the host while the
// plug-in writes: blocked in the calling thread only, for as long as the hold
// lives, so that a write past RLIMIT_FSIZE fails with EFBIG ("File too large")
// instead. A signal that our own writes raised is discarded before the thread's
// mask is given back; one that was already pending stays. Never changes the
// process's signal dispositions, nor the mask of any other thread. Holds nest:
// one around a whole tree copy makes those of its files free.
#pragma once

#include <signal.h>

namespace platform {

class FileSizeSignalHold {
public:
    FileSizeSignalHold();
    ~FileSizeSignalHold();
    FileSizeSignalHold(const FileSizeSignalHold&) = delete;
    FileSizeSignalHold& operator=(const FileSizeSignalHold&) = delete;

    // Whether the signal is held; when not, errno tells why and nothing may be written.
    bool held() const { return held_; }

private:
    bool held_ = false;
    bool outermost_ = false;
    bool pendingBefore_ = false;
    sigset_t previousMask_{};
};

} // namespace platform
