// Signal handlers only set a flag: all cleaning up happens on the way out.
#include "Signals.h"

#include <csignal>
#include <initializer_list>

namespace zipfuncs {
namespace {

volatile std::sig_atomic_t gStopRequested = 0;

void noteStop(int) { gStopRequested = 1; }

} // namespace

void prepareSignals() {
    std::signal(SIGXFSZ, SIG_IGN); // write() then fails with EFBIG
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction stop {};
    stop.sa_handler = noteStop;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = 0; // no SA_RESTART: a blocked read or write returns EINTR
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signalNumber, &stop, nullptr);
}

bool stopRequested() { return gStopRequested != 0; }

} // namespace zipfuncs
