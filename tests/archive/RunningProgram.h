// A program run in the background of a test, so that the test can look at it
// and at its children while it works: its standard output and error go to
// files, read when it has ended.
#pragma once

#include "TestSupport.h"

#include <string>
#include <vector>

namespace tessaline::test {

class RunningProgram {
public:
    // Starts argv[0] (a full path) with the environment of the test plus
    // `extraEnv` ("NAME=value"), standard input from /dev/null; with
    // `ownProcessGroup` as the leader of a new process group, as a shell
    // starts a foreground job.
    RunningProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
                   bool ownProcessGroup = false);
    ~RunningProgram(); // kills and reaps it when wait() was not called
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    int pid() const { return pid_; }

    // The first process under the program (a child, or a child's child...)
    // whose executable's name is `name`, waited for (up to 30 s, looking every
    // few milliseconds); -1 when none came.
    int awaitDescendantNamed(const std::string& name) const;

    // Whether it has ended (it is not reaped by looking).
    bool hasEnded() const;

    // Waits for the end. `exitCode` as runProgram gives it (128 + signal).
    ProcessResult wait();

private:
    TempDir outputs_;
    int pid_ = -1;
};

// Whether a process with this id exists (a zombie counts).
bool processExists(int pid);

// Whether `signal` is pending for the process (its own or its thread group's).
bool signalPending(int pid, int signal);

// Whether the process's main thread blocks `signal`.
bool signalBlocked(int pid, int signal);

// Whether the process is stopped (by SIGSTOP).
bool processStopped(int pid);

// Whether the process has a handler for `signal`.
bool signalCaught(int pid, int signal);

} // namespace tessaline::test
