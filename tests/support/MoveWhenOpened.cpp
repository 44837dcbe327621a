// The folder mover of tests that change a tree under a call.
#include "MoveWhenOpened.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace tessaline::test {

MoveWhenOpened::MoveWhenOpened(const std::string& watched, std::string from, std::string to)
    : watch_(::inotify_init1(IN_CLOEXEC)) {
    EXPECT_GE(watch_, 0);
    if (watch_ < 0) return;
    EXPECT_GE(::inotify_add_watch(watch_, watched.c_str(), IN_OPEN), 0);
    watcher_ = std::thread([this, from = std::move(from), to = std::move(to)] {
        alignas(struct inotify_event) char buffer[4096];
        if (::read(watch_, buffer, sizeof buffer) <= 0) return;
        moved_ = std::rename(from.c_str(), to.c_str()) == 0;
    });
}

MoveWhenOpened::~MoveWhenOpened() { (void)finish(); }

bool MoveWhenOpened::finish() {
    if (watch_ >= 0) {
        // Closing the watch ends a read still waiting.
        ::close(watch_);
        watch_ = -1;
    }
    if (watcher_.joinable()) watcher_.join();
    return moved_;
}

} // namespace tessaline::test
