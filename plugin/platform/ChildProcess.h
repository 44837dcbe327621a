// Child processes whose standard output comes back through a pipe, started
// without an intermediate shell so that no other process's command line holds
// the arguments. Never leaves a child unwaited-for.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

class ChildProcess {
public:
    // Starts argv[0], looked up on PATH like a shell would, with argv as its
    // arguments, the parent's environment, standard input and standard error,
    // and standard output on a pipe. Nothing when it cannot be started;
    // `errorText` then holds the system's description.
    static std::optional<ChildProcess> startWithOutputPipe(const std::vector<std::string>& argv,
                                                           std::string* errorText = nullptr);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Closes the pipe and waits, when closeAndWait has not.
    ~ChildProcess();

    // Reads the child's output to its end and discards it, so that the child
    // never blocks on a full pipe or dies writing to a closed one.
    void drainOutput();

    // Closes the pipe and waits for the child to end. The status in wait-status
    // form: exit status times 256 for a normal exit, the signal number (non-zero)
    // for a child ended by a signal; -1 when it cannot be waited for.
    int closeAndWait();

private:
    ChildProcess(int pid, int outputFd) : pid_(pid), outputFd_(outputFd) {}
    int pid_ = -1;
    int outputFd_ = -1;
};

} // namespace platform
