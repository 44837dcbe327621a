// The detached start through two programs of the system, never a fork of the
// host: util-linux's `setsid --fork` starts a shell in a new session and exits
// at once (the host reaps it straight away); that shell, now a child of init,
// runs the program in the foreground and writes its exit status, in decimal,
// into a pipe the host reads for a bounded time. The program itself has that
// pipe closed. A shell's background job would have SIGINT and SIGQUIT
// ignored, which the program would inherit; the foreground run keeps them at
// their default.
#include "platform/process/DetachedLaunch.h"
#include "platform/process/SpawnAttributes.h"

#include "platform/core/Descriptor.h"
#include "platform/core/SystemCalls.h"
#include "platform/process/ChildProcess.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace platform {

namespace {

constexpr const char* kSetsid = "/usr/bin/setsid";
constexpr const char* kShell = "/bin/sh";
// "$@" is the program and its arguments, each exactly as given.
constexpr const char* kWatcher = "\"$@\" 3>&-; printf '%d\\n' \"$?\" >&3";
constexpr int kReportDescriptor = 3;

// The decimal status the watcher wrote, read for at most `wait`; nothing
// when it did not come in time.
bool readReport(int fd, std::chrono::milliseconds wait, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::string report;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd polled{fd, POLLIN, 0};
        const int ready = sys::poll(&polled, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[32];
        const ssize_t got = sys::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break; // the watcher is gone: whatever it wrote is all
        report.append(buffer, static_cast<size_t>(got));
        if (report.find('\n') != std::string::npos || report.size() > 16) break;
    }
    if (report.empty() || report[0] < '0' || report[0] > '9') {
        status = 127; // the watcher ended without a word: nothing was run
        return true;
    }
    status = std::atoi(report.c_str());
    return true;
}

} // namespace

Result<DetachedLaunch> launchDetached(const std::string& program, const std::vector<std::string>& arguments,
                                      std::chrono::milliseconds answerWait) {
    int ends[2];
    if (sys::pipe2(ends, O_CLOEXEC) != 0) return lastFailure();
    Descriptor reportRead(ends[0]);
    Descriptor reportWrite(ends[1]);

    std::vector<std::string> words{kSetsid, "--fork", kShell, "-c", kWatcher, "sh", program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (const int initialised = posix_spawn_file_actions_init(&actions); initialised != 0) {
        return failure(initialised);
    }
    // The report end first: in a host with a standard stream closed it can
    // lie on 0, 1 or 2.
    int prepared = posix_spawn_file_actions_adddup2(&actions, reportWrite.fd(), kReportDescriptor);
    keepFirstFailure(prepared, posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
    keepFirstFailure(prepared, posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0));
    keepFirstFailure(prepared, posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0));
    keepFirstFailure(prepared, posix_spawn_file_actions_addclosefrom_np(&actions, kReportDescriptor + 1));
    posix_spawnattr_t attributes;
    if (prepared == 0) prepared = initCleanStartAttributes(attributes);
    if (prepared != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return failure(prepared);
    }

    pid_t pid = -1;
    const int spawned = sys::posix_spawn(&pid, kSetsid, &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    reportWrite.close();
    if (spawned != 0) return failure(spawned);
    // setsid answers as soon as it has forked the shell; 0 unless the fork failed.
    const int status = waitForChild(pid);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return PlatformError::SetsidFailed;
    DetachedLaunch launch;
    launch.answered = readReport(reportRead.fd(), answerWait, launch.exitStatus);
    return launch;
}

} // namespace platform
