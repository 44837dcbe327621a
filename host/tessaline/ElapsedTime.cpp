// The elapsed-time line for long calls. It writes with write(2) on descriptor 2,
// one whole line image at a time, so it never interleaves with buffered output.
#include "ElapsedTime.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <unistd.h>

namespace tessaline {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kShowAfter = std::chrono::seconds(1);
constexpr auto kRefresh = std::chrono::milliseconds(100);

void writeAll(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) return; // a terminal that went away: nothing more to show
        done += static_cast<size_t>(n);
    }
}

} // namespace

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

ElapsedTime::ElapsedTime(bool enabled, std::string what) : what_(std::move(what)) {
    if (!enabled) return;
    // The display's thread never takes a stop signal: the call's thread holds
    // one back while the plug-in's helper runs, and passes it on to the helper.
    sigset_t stops, previous;
    sigemptyset(&stops);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stops, signalNumber);
    ::pthread_sigmask(SIG_BLOCK, &stops, &previous);
    thread_ = std::thread([this] { show(); });
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

ElapsedTime::~ElapsedTime() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    done_.notify_all();
    thread_.join();
}

void ElapsedTime::show() {
    const auto start = Clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    if (done_.wait_until(lock, start + kShowAfter, [this] { return finished_; })) return;
    size_t shownWidth = 0;
    do {
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        char figure[32];
        std::snprintf(figure, sizeof figure, "%.1f s", seconds);
        std::string line = "running " + what_ + ": " + figure;
        if (line.size() < shownWidth) line.append(shownWidth - line.size(), ' ');
        shownWidth = line.size();
        writeAll("\r" + line);
    } while (!done_.wait_for(lock, kRefresh, [this] { return finished_; }));
    writeAll("\r" + std::string(shownWidth, ' ') + "\r");
}

} // namespace tessaline
