// The pseudo-terminal driver: forkpty, then poll on the terminal's master side.
#include "Terminal.h"

#include "TestSupport.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace tessaline::test {

namespace {

// Runs a program on its own terminal and gathers what it writes in one growing buffer. Both waits
// set a deadline this far ahead and call readSome(), the single place that reads, until they have
// their answer, the output ends or the time is up. Keys go straight to the master side.
// waitForExit() comes last, as it reads the output to its end and gives up the process id.
constexpr int kGuardMilliseconds = 60'000;

} // namespace

Terminal::Terminal(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    // Everything is prepared before the fork, so the child has nothing left to do but exec.
    std::vector<std::string> env = environmentWith(extraEnv);
    std::vector<std::string> args = argv;
    std::vector<char*> argp = argumentPointers(args);
    std::vector<char*> envp = argumentPointers(env);
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = 80;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
}

Terminal::~Terminal() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (master_ >= 0) ::close(master_);
}

void Terminal::type(std::string_view keys) {
    while (!keys.empty()) {
        ssize_t n = ::write(master_, keys.data(), keys.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        keys.remove_prefix(static_cast<size_t>(n));
    }
}

bool Terminal::readSome(std::chrono::steady_clock::time_point deadline) {
    struct pollfd p = {master_, POLLIN, 0};
    int ready;
    do {
        // Worked out anew on each turn, so a poll interrupted by signals cannot stretch the wait
        // past the deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        ready = ::poll(&p, 1, static_cast<int>(left.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    char buffer[4096];
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return false; // EIO: the program's side of the terminal is closed
    output_.append(buffer, static_cast<size_t>(n));
    return true;
}

bool Terminal::waitFor(std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMilliseconds);
    while (true) {
        // Searches the gathered output rather than the newest piece, so a text split between two
        // reads is still found.
        size_t at = output_.find(text, matchedUpTo_);
        if (at != std::string::npos) {
            // Moves past the match, so waiting for the same prompt again needs a new one.
            matchedUpTo_ = at + text.size();
            return true;
        }
        if (!readSome(deadline)) return false;
    }
}

int Terminal::waitForExit() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMilliseconds);
    while (readSome(deadline)) {
    }
    int status = 0;
    pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
    if (reaped == 0) {
        ::kill(pid_, SIGKILL); // still running at the guard: the test fails on the status
        reaped = ::waitpid(pid_, &status, 0);
    }
    if (reaped != pid_) return -1;
    // Once reaped, the id may be given to another process; this keeps the destructor from killing
    // that one.
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

} // namespace tessaline::test
