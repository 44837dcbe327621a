// Holding SIGXFSZ around the plug-in's writes.
#include "platform/FileSizeSignal.h"

#include "platform/SystemCalls.h"

#include <cerrno>

namespace platform {
namespace {

sigset_t onlyFileSizeSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGXFSZ);
    return set;
}

bool fileSizeSignalPending() {
    sigset_t pending;
    sigemptyset(&pending);
    return sys::sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
}

} // namespace

FileSizeSignalHold::FileSizeSignalHold() {
    const sigset_t set = onlyFileSizeSignal();
    if (sys::pthread_sigmask(SIG_BLOCK, &set, &previousMask_) != 0) return;
    pendingBefore_ = fileSizeSignalPending();
    held_ = true;
}

FileSizeSignalHold::~FileSizeSignalHold() {
    if (!held_) return;
    const int savedErrno = errno;
    sigset_t restored = previousMask_;
    if (!pendingBefore_) {
        const sigset_t set = onlyFileSizeSignal();
        const struct timespec now {};
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (sys::sigtimedwait(&set, nullptr, &now) == SIGXFSZ || errno == EAGAIN) break;
        }
        // A signal of ours that could not be taken away would end the host the
        // moment it is unblocked: it stays blocked in this thread instead.
        if (fileSizeSignalPending()) sigaddset(&restored, SIGXFSZ);
    }
    sys::pthread_sigmask(SIG_SETMASK, &restored, nullptr);
    errno = savedErrno;
}

} // namespace platform
