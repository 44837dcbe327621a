// The folder mover of tests that change a tree under a call.
#include "MoveWhenOpened.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace tessaline::test {

namespace {

// Answers every open of the watched folder that waits on the group `group`
// (allowed), moving `from` to `to` before it answers the first one; until
// `stop` is readable. True when the move was made.
bool answerOpens(int group, int stop, const std::string& from, const std::string& to) {
    bool moved = false, tried = false;
    for (;;) {
        pollfd ready[2] = {{group, POLLIN, 0}, {stop, POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return moved;
        }
        if (ready[1].revents != 0) return moved;
        alignas(fanotify_event_metadata) char buffer[4096];
        const ssize_t got = ::read(group, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return moved;
        auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
        for (ssize_t left = got; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
            if (!tried) {
                tried = true;
                moved = std::rename(from.c_str(), to.c_str()) == 0;
            }
            const fanotify_response allow{event->fd, FAN_ALLOW};
            (void)!::write(group, &allow, sizeof allow);
            if (event->fd >= 0) ::close(event->fd);
        }
    }
}

} // namespace

MoveWhenOpened::MoveWhenOpened(const std::string& watched, std::string from, std::string to) {
    // As root, the open that reaches the folder waits until the move is made
    // (a permission event), however busy the machine; otherwise the move
    // follows the open as soon as this thread is woken (an inotify event).
    const int group = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (group >= 0 && ::fanotify_mark(group, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD, watched.c_str()) == 0) {
        watch_ = group;
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        EXPECT_GE(stop_, 0);
        watcher_ = std::thread(
            [this, from = std::move(from), to = std::move(to)] { moved_ = answerOpens(watch_, stop_, from, to); });
        return;
    }
    if (group >= 0) ::close(group);
    watch_ = ::inotify_init1(IN_CLOEXEC);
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
    if (stop_ >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(stop_, &one, sizeof one);
    } else if (watch_ >= 0) {
        // Closing the watch ends a read still waiting.
        ::close(watch_);
        watch_ = -1;
    }
    if (watcher_.joinable()) watcher_.join();
    if (stop_ >= 0) {
        ::close(stop_);
        stop_ = -1;
        ::close(watch_); // opens still waiting, if any, are allowed
        watch_ = -1;
    }
    return moved_;
}

} // namespace tessaline::test
