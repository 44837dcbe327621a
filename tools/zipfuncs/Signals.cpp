// Signal handlers only set a flag: all cleaning up happens on the way out.
#include "Signals.h"

#include "platform/core/SystemCalls.h"

#include <csignal>
#include <initializer_list>

namespace zipfuncs {
namespace {

volatile std::sig_atomic_t gStopRequested = 0;

void noteStop(int) { gStopRequested = 1; }

} // namespace

void prepareSignals() {
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    // write() then fails with EFBIG, or EPIPE.
    for (const int signalNumber : {SIGXFSZ, SIGPIPE})
        platform::sys::sigaction(signalNumber, &ignored, nullptr);
    struct sigaction stop {};
    stop.sa_handler = noteStop;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = 0; // no SA_RESTART: a blocked read or write returns EINTR
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        platform::sys::sigaction(signalNumber, &stop, nullptr);
}

bool stopRequested() { return gStopRequested != 0; }

} // namespace zipfuncs
