// Running the desktop's helper programs. A chooser is spawned and read to its
// end; an opener is started through two forks, so that it belongs to init
// rather than to the host, and reports its exit status through a pipe that the
// host reads for a bounded time only. Between fork and exec only
// async-signal-safe calls are made: the host may have other threads.
#include "platform/DesktopCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {

namespace {

// Standard error of a chooser is kept only this far: GTK can write warnings
// without end, and only their start is ever looked at.
constexpr size_t kDiagnosticsKept = 64 * 1024;

std::vector<char*> argumentVector(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

void appendKept(std::string& sink, const char* bytes, size_t count, size_t keep) {
    const size_t room = keep > sink.size() ? keep - sink.size() : 0;
    sink.append(bytes, std::min(count, room));
}

// Reads what poll said is there; false once the pipe has reached its end or failed.
bool readAvailable(int fd, std::string& sink, size_t keep) {
    char buffer[16384];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) appendKept(sink, buffer, static_cast<size_t>(got), keep);
    return got > 0 || (got < 0 && errno == EINTR);
}

// After the child has ended, whatever it left in a pipe; a grandchild that kept
// the pipe open must not hold the host.
void drainWithoutWaiting(int fd, std::string& sink, size_t keep) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            appendKept(sink, buffer, static_cast<size_t>(got), keep);
        } else if (got == 0 || errno != EINTR) {
            return;
        }
    }
}

int waitForChild(pid_t pid, int options) {
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, options);
    } while (waited < 0 && errno == EINTR);
    if (waited <= 0) return -1;
    return status;
}

// In a child just before exec: default signal handling, nothing blocked, and
// every descriptor above the standard three closed by the exec.
void resetForExec(int highestDescriptor) {
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
        ::sigaction(signalNumber, &defaults, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd <= highestDescriptor; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

// What the watcher of a detached helper sends back: either that the exec
// failed (with its errno) or the helper's wait status.
struct DetachedReport {
    int execFailed = 0;
    int value = 0;
};

void sendReport(int fd, DetachedReport report) {
    ssize_t sent;
    do {
        sent = ::write(fd, &report, sizeof report);
    } while (sent < 0 && errno == EINTR);
}

} // namespace

std::optional<std::string> findOnPath(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    const char* searchPath = std::getenv("PATH");
    std::string_view folders = searchPath != nullptr ? searchPath : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        // An empty entry would mean the working folder, which is no place to
        // take a desktop helper from.
        if (!folder.empty()) {
            std::string candidate(folder);
            candidate += '/';
            candidate += name;
            if (isExecutableFile(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

CapturedRun runToEnd(const std::string& program, const std::vector<std::string>& arguments) {
    CapturedRun run;
    int outputPipe[2];
    int errorPipe[2];
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) {
        run.startError = std::strerror(errno);
        return run;
    }
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        run.startError = std::strerror(errno);
        ::close(outputPipe[0]);
        ::close(outputPipe[1]);
        return run;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // dup2 clears close-on-exec on the copies, so only these two survive.
    posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv = argumentVector(program, arguments);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outputPipe[1]);
    ::close(errorPipe[1]);
    if (spawned != 0) {
        ::close(outputPipe[0]);
        ::close(errorPipe[0]);
        run.startError = std::strerror(spawned);
        return run;
    }
    run.started = true;

    int fds[2] = {outputPipe[0], errorPipe[0]};
    std::string* sinks[2] = {&run.output, &run.diagnostics};
    const size_t keep[2] = {std::string::npos, kDiagnosticsKept};
    int status = -1;
    while (fds[0] >= 0 || fds[1] >= 0) {
        pollfd polled[2];
        int count = 0;
        for (int fd : fds) {
            if (fd >= 0) polled[count++] = {fd, POLLIN, 0};
        }
        // A timeout, so that a chooser that ended while something it started
        // still holds its pipes is noticed.
        if (::poll(polled, static_cast<nfds_t>(count), 250) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0) continue;
            for (int k = 0; k < count; ++k) {
                if (polled[k].fd != fds[i] || polled[k].revents == 0) continue;
                if (!readAvailable(fds[i], *sinks[i], keep[i])) {
                    ::close(fds[i]);
                    fds[i] = -1;
                }
            }
        }
        if (fds[0] >= 0 || fds[1] >= 0) {
            status = waitForChild(pid, WNOHANG);
            if (status != -1) break;
        }
    }
    for (int i = 0; i < 2; ++i) {
        if (fds[i] < 0) continue;
        drainWithoutWaiting(fds[i], *sinks[i], keep[i]);
        ::close(fds[i]);
    }
    if (status == -1) status = waitForChild(pid, 0);
    if (status != -1 && WIFEXITED(status)) {
        run.exited = true;
        run.exitStatus = WEXITSTATUS(status);
    }
    return run;
}

BoundedRun runDetached(const std::string& program, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds limit) {
    BoundedRun run;
    // Everything the children use is made before the first fork.
    std::vector<char*> argv = argumentVector(program, arguments);
    const long openMax = ::sysconf(_SC_OPEN_MAX);
    const int highestDescriptor = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) - 1 : 65535;
    int reportPipe[2];
    if (::pipe2(reportPipe, O_CLOEXEC) != 0) {
        run.startError = std::strerror(errno);
        return run;
    }

    const pid_t intermediate = ::fork();
    if (intermediate < 0) {
        run.startError = std::strerror(errno);
        ::close(reportPipe[0]);
        ::close(reportPipe[1]);
        return run;
    }
    if (intermediate == 0) {
        // A session of its own: the opener and the application it starts keep
        // no tie to the host's terminal and outlive the host.
        ::close(reportPipe[0]);
        ::setsid();
        const pid_t watcher = ::fork();
        if (watcher != 0) {
            if (watcher < 0) sendReport(reportPipe[1], {1, errno});
            ::_exit(0);
        }
        // The watcher, now a child of init: starts the helper and reports how it
        // ended. A host that ignores SIGCHLD would have its helpers reaped unseen.
        ::signal(SIGPIPE, SIG_IGN);
        ::signal(SIGCHLD, SIG_DFL);
        const pid_t helper = ::fork();
        if (helper < 0) {
            sendReport(reportPipe[1], {1, errno});
            ::_exit(0);
        }
        if (helper == 0) {
            const int nullDevice = ::open("/dev/null", O_RDWR);
            if (nullDevice >= 0) {
                ::dup2(nullDevice, STDIN_FILENO);
                ::dup2(nullDevice, STDOUT_FILENO);
                ::dup2(nullDevice, STDERR_FILENO);
            }
            resetForExec(highestDescriptor);
            ::execve(argv[0], argv.data(), environ);
            sendReport(reportPipe[1], {1, errno});
            ::_exit(127);
        }
        int status = 0;
        pid_t waited;
        do {
            waited = ::waitpid(helper, &status, 0);
        } while (waited < 0 && errno == EINTR);
        sendReport(reportPipe[1], {0, waited < 0 ? -1 : status});
        ::_exit(0);
    }

    ::close(reportPipe[1]);
    waitForChild(intermediate, 0); // it ends as soon as the watcher is forked
    run.started = true;

    const auto deadline = std::chrono::steady_clock::now() + limit;
    DetachedReport report;
    size_t received = 0;
    while (received < sizeof report) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd polled{reportPipe[0], POLLIN, 0};
        const int ready = ::poll(&polled, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t got =
            ::read(reportPipe[0], reinterpret_cast<char*>(&report) + received, sizeof report - received);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // Every writer is gone without a word: the watcher itself failed.
            run.finished = true;
            break;
        }
        received += static_cast<size_t>(got);
    }
    ::close(reportPipe[0]);

    if (received == sizeof report) {
        if (report.execFailed != 0) {
            run.started = false;
            run.startError = std::strerror(report.value);
            return run;
        }
        run.finished = true;
        if (report.value != -1 && WIFEXITED(report.value)) {
            run.exited = true;
            run.exitStatus = WEXITSTATUS(report.value);
        }
    }
    return run;
}

} // namespace platform
