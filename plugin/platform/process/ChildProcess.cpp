// Running a child to its end with posix_spawn. The input is written into its
// pipe before the child starts (the pipe is made large enough), so no write
// can ever block the host or meet a reader that went away. The host waits on
// a pidfd of the child, its output pipes and a signalfd of the stop signals in
// one poll loop; the stop signals are blocked in the calling thread meanwhile
// and left pending, so that the host's own handling of one (its handler, or
// the default of ending) happens as soon as the child has ended and the mask
// is given back. Every system call goes through the platform's table.
#include "platform/process/ChildProcess.h"
#include "platform/process/SpawnAttributes.h"

#include "platform/core/Descriptor.h"
#include "platform/core/SystemCalls.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

extern char** environ;

namespace platform {

namespace {

// Standard error is kept only this far from its end: a child can write
// warnings without end, and only the last of them are ever looked at.
constexpr size_t kDiagnosticsKept = size_t{64} * 1024;

// What a child is sent when the host is asked to stop.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The child's end of the wait without a pidfd: how often to look.
constexpr int kPollWithoutPidfdMs = 20;

struct Pipe {
    Descriptor readEnd;
    Descriptor writeEnd;
};

// A close-on-exec pipe whose two ends lie above the standard three, so that
// placing them on 0, 1 and 2 in the child can never overwrite one another,
// even in a host that runs with a standard stream closed. 0 or the error number.
int makePipe(Pipe& pipe) {
    int ends[2];
    if (sys::pipe2(ends, O_CLOEXEC) != 0) return errno;
    Descriptor made[2] = {Descriptor(ends[0]), Descriptor(ends[1])};
    for (Descriptor& end : made) {
        if (end.fd() >= 3) continue;
        Descriptor lifted(sys::fcntl(end.fd(), F_DUPFD_CLOEXEC, 3));
        if (!lifted.isOpen()) return errno;
        end = std::move(lifted);
    }
    pipe.readEnd = std::move(made[0]);
    pipe.writeEnd = std::move(made[1]);
    return 0;
}

// The whole input into the pipe, which is grown to hold it first; the write
// end is then closed, so the child reads the input and then its end. 0 or
// the error number.
int fillAndClose(Pipe& pipe, const std::string& input) {
    constexpr size_t kDefaultPipeSize = 65536;
    if (input.size() > kDefaultPipeSize) {
        if (input.size() > static_cast<size_t>(INT_MAX)) return EFBIG;
        if (sys::fcntl(pipe.writeEnd.fd(), F_SETPIPE_SZ, static_cast<int>(input.size())) < 0) return errno;
    }
    if (sys::fcntl(pipe.writeEnd.fd(), F_SETFL, O_NONBLOCK) != 0) return errno;
    size_t written = 0;
    while (written < input.size()) {
        const ssize_t put = sys::write(pipe.writeEnd.fd(), input.data() + written, input.size() - written);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno == EAGAIN ? EFBIG : errno;
        written += static_cast<size_t>(put);
    }
    pipe.writeEnd.close();
    return 0;
}

// The stop signals, blocked in the calling thread for as long as a child
// runs and watched through a signalfd. A signal that the host ignores or
// already blocks is left alone: it is none of the child's business.
class StopSignalWatch {
public:
    StopSignalWatch() {
        sigset_t blockedNow;
        if (sys::pthread_sigmask(SIG_BLOCK, nullptr, &blockedNow) != 0) return;
        sigemptyset(&watched_);
        bool any = false;
        for (const int signalNumber : kStopSignals) {
            struct sigaction action {};
            if (sys::sigaction(signalNumber, nullptr, &action) != 0) continue;
            const bool ignored = (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
            if (ignored || sigismember(&blockedNow, signalNumber)) continue;
            sigaddset(&watched_, signalNumber);
            any = true;
        }
        if (!any || sys::pthread_sigmask(SIG_BLOCK, &watched_, &previous_) != 0) return;
        blocked_ = true;
        fd_ = Descriptor(sys::signalfd(-1, &watched_, SFD_CLOEXEC | SFD_NONBLOCK));
        if (!fd_.isOpen()) giveBack(); // unwatched, a blocked signal would only be held back
    }
    ~StopSignalWatch() { giveBack(); }
    StopSignalWatch(const StopSignalWatch&) = delete;
    StopSignalWatch& operator=(const StopSignalWatch&) = delete;

    // Readable while a watched signal is pending.
    int fd() const { return fd_.fd(); }

    // Sends the child each watched signal now pending, once; the descriptor
    // then watches only the others. The signals stay pending for the host.
    void passOn(int pid) {
        sigset_t pending;
        if (sys::sigpending(&pending) != 0) return;
        bool left = false;
        for (const int signalNumber : kStopSignals) {
            if (!sigismember(&watched_, signalNumber)) continue;
            if (sigismember(&pending, signalNumber)) {
                sys::kill(pid, signalNumber);
                sigdelset(&watched_, signalNumber);
            } else {
                left = true;
            }
        }
        if (!left || sys::signalfd(fd_.fd(), &watched_, 0) < 0) fd_.close();
    }

private:
    void giveBack() {
        fd_.close();
        if (blocked_) sys::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        blocked_ = false;
    }

    sigset_t watched_{};
    sigset_t previous_{};
    bool blocked_ = false;
    Descriptor fd_;
};

void keepTail(std::string& sink, size_t keep) {
    if (sink.size() > 2 * keep) sink.erase(0, sink.size() - keep);
}

// Reads what is there; false once the pipe has reached its end or failed.
bool readAvailable(int fd, std::string& sink, size_t keep) {
    char buffer[65536];
    const ssize_t got = sys::read(fd, buffer, sizeof buffer);
    if (got > 0) {
        sink.append(buffer, static_cast<size_t>(got));
        keepTail(sink, keep);
        return true;
    }
    return got < 0 && (errno == EINTR || errno == EAGAIN);
}

// After the child has ended, whatever it left in a pipe; something it started
// that still holds the pipe must not hold the host.
void drainWithoutWaiting(Descriptor& fd, std::string& sink, size_t keep) {
    if (!fd.isOpen()) return;
    sys::fcntl(fd.fd(), F_SETFL, sys::fcntl(fd.fd(), F_GETFL) | O_NONBLOCK);
    char buffer[65536];
    for (;;) {
        const ssize_t got = sys::read(fd.fd(), buffer, sizeof buffer);
        if (got > 0) {
            sink.append(buffer, static_cast<size_t>(got));
            keepTail(sink, keep);
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    fd.close();
}

std::vector<char*> argumentVector(const ChildRequest& request) {
    std::vector<char*> argv;
    argv.reserve(request.arguments.size() + 2);
    argv.push_back(const_cast<char*>(request.program.c_str()));
    for (const std::string& argument : request.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

Status notStarted(int error) { return failure(error); }

// The child's three streams: its input, already filled, its output when it is
// captured, and its standard error, always. 0 or the error number.
struct ChildPipes {
    Pipe input;
    Pipe output;
    Pipe errors;
};

int openPipes(const ChildRequest& request, ChildPipes& pipes) {
    if (request.feedInput) {
        if (const int error = makePipe(pipes.input); error != 0) return error;
        if (const int error = fillAndClose(pipes.input, request.input); error != 0) return error;
    }
    if (request.captureOutput) {
        if (const int error = makePipe(pipes.output); error != 0) return error;
    }
    return makePipe(pipes.errors);
}

// The pipes (or /dev/null) on the child's 0, 1 and 2, and nothing else of the
// host's. 0, or the error number with nothing left to destroy.
int prepareFileActions(const ChildRequest& request, const ChildPipes& pipes, posix_spawn_file_actions_t& actions) {
    if (const int initialised = posix_spawn_file_actions_init(&actions); initialised != 0) return initialised;
    int prepared = request.feedInput
                       ? posix_spawn_file_actions_adddup2(&actions, pipes.input.readEnd.fd(), STDIN_FILENO)
                       : posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    keepFirstFailure(prepared,
                     request.captureOutput
                         ? posix_spawn_file_actions_adddup2(&actions, pipes.output.writeEnd.fd(), STDOUT_FILENO)
                         : posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0));
    keepFirstFailure(prepared, posix_spawn_file_actions_adddup2(&actions, pipes.errors.writeEnd.fd(), STDERR_FILENO));
    keepFirstFailure(prepared, posix_spawn_file_actions_addclosefrom_np(&actions, 3));
    if (prepared != 0) posix_spawn_file_actions_destroy(&actions);
    return prepared;
}

// Reads the child's output and standard error while it runs and passes a stop
// signal on, until the child has ended; then whatever it left in the pipes.
// Its wait status, or -1 when it could not be waited for.
int watchUntilEnded(int pid, StopSignalWatch& stopSignals, ChildPipes& pipes, ChildRun& run) {
    const Descriptor childEnd(sys::pidfd_open(pid, 0));
    Descriptor* watchedPipes[2] = {&pipes.output.readEnd, &pipes.errors.readEnd};
    std::string* sinks[2] = {&run.output, &run.diagnostics};
    const size_t keep[2] = {std::string::npos / 4, kDiagnosticsKept};
    bool ended = false;
    int status = -1;
    while (!ended) {
        pollfd polled[4] = {{childEnd.fd(), POLLIN, 0},
                            {stopSignals.fd(), POLLIN, 0},
                            {watchedPipes[0]->fd(), POLLIN, 0},
                            {watchedPipes[1]->fd(), POLLIN, 0}};
        const int ready = sys::poll(polled, 4, childEnd.isOpen() ? -1 : kPollWithoutPidfdMs);
        if (ready < 0 && errno != EINTR) {
            // Nothing left to watch with: let the child meet closed pipes
            // rather than block on full ones, and wait for it plainly.
            watchedPipes[0]->close();
            watchedPipes[1]->close();
            break;
        }
        if (ready > 0) {
            for (int i = 0; i < 2; ++i) {
                if (polled[2 + i].revents != 0 && !readAvailable(watchedPipes[i]->fd(), *sinks[i], keep[i])) {
                    watchedPipes[i]->close();
                }
            }
            if (polled[1].revents != 0) stopSignals.passOn(pid);
        }
        if (childEnd.isOpen()) {
            ended = polled[0].revents != 0;
        } else {
            bool running = true;
            status = waitForChild(pid, &running);
            ended = !running;
        }
    }
    for (int i = 0; i < 2; ++i)
        drainWithoutWaiting(*watchedPipes[i], *sinks[i], keep[i]);
    if (childEnd.isOpen() || !ended) status = waitForChild(pid);
    return status;
}

} // namespace

int waitForChild(int pid, bool* stillRunning) {
    int status = 0;
    int waited;
    do {
        waited = sys::waitpid(pid, &status, stillRunning != nullptr ? WNOHANG : 0);
    } while (waited < 0 && errno == EINTR);
    if (stillRunning != nullptr) *stillRunning = waited == 0;
    return waited > 0 ? status : -1;
}

std::string ChildRun::lastDiagnosticLine() const {
    size_t end = diagnostics.size();
    while (end > 0) {
        const size_t newline = diagnostics.rfind('\n', end - 1);
        const size_t begin = newline == std::string::npos ? 0 : newline + 1;
        std::string line = diagnostics.substr(begin, end - begin);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (!line.empty()) return line;
        if (newline == std::string::npos) break;
        end = newline;
    }
    return "";
}

Result<ChildRun> runChild(const ChildRequest& request) {
    if (request.program.empty() || request.program.front() != '/') return notStarted(EINVAL);

    ChildPipes pipes;
    if (const int error = openPipes(request, pipes); error != 0) return notStarted(error);
    posix_spawn_file_actions_t actions;
    if (const int error = prepareFileActions(request, pipes, actions); error != 0) return notStarted(error);
    posix_spawnattr_t attributes;
    if (const int error = initCleanStartAttributes(attributes); error != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return notStarted(error);
    }

    // Watched from before the start, so that a stop asked for at any moment
    // reaches the child.
    StopSignalWatch stopSignals;
    std::vector<char*> argv = argumentVector(request);
    pid_t pid = -1;
    const int spawned = sys::posix_spawn(&pid, request.program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    pipes.input.readEnd.close();
    pipes.output.writeEnd.close();
    pipes.errors.writeEnd.close();
    if (spawned != 0) return notStarted(spawned);

    ChildRun run;
    const int status = watchUntilEnded(pid, stopSignals, pipes, run);
    if (run.diagnostics.size() > kDiagnosticsKept) run.diagnostics.erase(0, run.diagnostics.size() - kDiagnosticsKept);
    run.waitStatus = status;
    if (status != -1 && WIFEXITED(status)) {
        run.exited = true;
        run.exitStatus = WEXITSTATUS(status);
    }
    return run;
}

} // namespace platform
