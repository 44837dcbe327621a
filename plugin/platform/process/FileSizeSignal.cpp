// Holding SIGXFSZ around the plug-in's writes.
#include "platform/process/FileSizeSignal.h"

#include "platform/core/SystemCalls.h"

#include <cerrno>

namespace platform {
namespace {

// Holds of this thread that are in force; only the outermost one does the work.
// Initial-exec, as FileData's refusal: no dynamic TLS in a loaded bundle.
thread_local int holdsInForce __attribute__((tls_model("initial-exec"))) = 0;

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
    if (holdsInForce > 0) {
        held_ = true;
        ++holdsInForce;
        return;
    }
    const sigset_t set = onlyFileSizeSignal();
    if (sys::pthread_sigmask(SIG_BLOCK, &set, &previousMask_) != 0) return;
    pendingBefore_ = fileSizeSignalPending();
    held_ = true;
    outermost_ = true;
    ++holdsInForce;
}

FileSizeSignalHold::~FileSizeSignalHold() {
    if (!held_) return;
    --holdsInForce;
    if (!outermost_) return;
    const int savedErrno = errno;
    sigset_t restored = previousMask_;
    if (!pendingBefore_) {
        const sigset_t set = onlyFileSizeSignal();
        const struct timespec now {};
        for (int attempt = 0; attempt < 3 && fileSizeSignalPending(); ++attempt)
            sys::sigtimedwait(&set, nullptr, &now);
        // A signal of ours that could not be taken away would end the host the
        // moment it is unblocked: it stays blocked in this thread instead.
        if (fileSizeSignalPending()) sigaddset(&restored, SIGXFSZ);
    }
    sys::pthread_sigmask(SIG_SETMASK, &restored, nullptr);
    errno = savedErrno;
}

} // namespace platform
