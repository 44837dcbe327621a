// While a call runs longer than a second, shows how long it has been running on
// standard error ("running ZORV_FolderCopy: 3.4 s", rewritten in place) and
// wipes the line when the call ends. Only for a terminal: it never writes
// anything when it is not enabled, so piped or redirected output stays clean.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tessaline {

// Whether standard error is a terminal, where the display may be shown.
bool standardErrorIsTerminal();

class ElapsedTime {
public:
    ElapsedTime(bool enabled, std::string what);
    ~ElapsedTime(); // stops the display and wipes its line, if it showed
    ElapsedTime(const ElapsedTime&) = delete;
    ElapsedTime& operator=(const ElapsedTime&) = delete;

private:
    void show();

    std::string what_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

} // namespace tessaline
