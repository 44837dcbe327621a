// Another program moving a folder while a call works: once anything opens the
// watched folder (the call has reached the bottom of a tree), `from` is renamed
// to `to`, once. The call under test runs between construction and finish().
#pragma once

#include <string>
#include <thread>

namespace tessaline::test {

class MoveWhenOpened {
public:
    // Fails the current test when the folder cannot be watched.
    MoveWhenOpened(const std::string& watched, std::string from, std::string to);
    ~MoveWhenOpened();
    MoveWhenOpened(const MoveWhenOpened&) = delete;
    MoveWhenOpened& operator=(const MoveWhenOpened&) = delete;

    // Stops watching; whether the folder was moved.
    bool finish();

private:
    int watch_ = -1; // the fanotify group, or the inotify watch
    int stop_ = -1;  // with fanotify: written to end the watcher
    bool moved_ = false;
    std::thread watcher_;
};

} // namespace tessaline::test
