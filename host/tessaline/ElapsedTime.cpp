// The elapsed-time line for long calls. It writes with write(2) on descriptor 2,
// one whole line image at a time, so it never interleaves with buffered output.
#include "ElapsedTime.h"

#include <chrono>
#include <cstdio>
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
    if (enabled) thread_ = std::thread([this] { show(); });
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
