// Starting a child with posix_spawnp and a pipe on its standard output: what
// popen does, without popen's "/bin/sh -c", whose own argument list would show
// every operand (a password among them) to anyone listing processes.
#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace platform {

std::optional<ChildProcess> ChildProcess::startWithOutputPipe(const std::vector<std::string>& argv,
                                                              std::string* errorText) {
    auto fail = [&](int code) -> std::optional<ChildProcess> {
        if (errorText != nullptr) *errorText = std::strerror(code);
        return std::nullopt;
    };
    if (argv.empty()) return fail(EINVAL);

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return fail(errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy, so only standard output survives.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return fail(spawned);
    }
    return ChildProcess(pid, pipeEnds[0]);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), outputFd_(std::exchange(other.outputFd_, -1)) {}

ChildProcess::~ChildProcess() {
    if (pid_ >= 0 || outputFd_ >= 0) closeAndWait();
}

void ChildProcess::drainOutput() {
    if (outputFd_ < 0) return;
    char discarded[65536];
    for (;;) {
        const ssize_t got = ::read(outputFd_, discarded, sizeof discarded);
        if (got > 0) continue;
        if (got < 0 && errno == EINTR) continue;
        return; // end of output, or an error that no further read would mend
    }
}

int ChildProcess::closeAndWait() {
    if (outputFd_ >= 0) ::close(std::exchange(outputFd_, -1));
    if (pid_ < 0) return -1;
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid_, &status, 0);
    } while (waited < 0 && errno == EINTR);
    pid_ = -1;
    return waited < 0 ? -1 : status;
}

} // namespace platform
