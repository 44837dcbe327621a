// The one way the plug-in runs a program and waits for it: the archive script,
// the file chooser. A child starts by its full path, without a shell of ours,
// with the host's environment, no descriptor of the host but the three it is
// given, nothing blocked and every signal at its default. What it is told
// arrives on its standard input, never on a command line. Its standard error
// never reaches the host's: it is kept for the caller to look at. A stop
// signal to the host (SIGINT, SIGTERM, SIGHUP) is passed on to the child and
// takes effect in the host only once the child has ended. Never leaves a child
// unwaited-for.
#pragma once

#include "platform/core/Status.h"

#include <string>
#include <vector>

namespace platform {

struct ChildRequest {
    std::string program;                // a full path; never looked up
    std::vector<std::string> arguments; // after the program's own name
    // Standard input: with feedInput, a pipe that holds `input` and is closed
    // behind it before the child starts; otherwise /dev/null.
    bool feedInput = false;
    std::string input;
    // Standard output: a pipe read whole into ChildRun::output, or /dev/null.
    bool captureOutput = false;
};

struct ChildRun {
    // How it ended, in wait-status form: exit status times 256 for a normal
    // exit, the signal number for a child ended by a signal; -1 when it could
    // not be waited for.
    int waitStatus = -1;
    bool exited = false;     // ended by exit rather than by a signal
    int exitStatus = -1;     // when exited
    std::string output;      // standard output, whole, when captured
    std::string diagnostics; // the end of standard error (it can be long and is only looked at)

    // The last line of standard error that holds anything; "" when none.
    std::string lastDiagnosticLine() const;
};

// A failure when the child could not be started.
Result<ChildRun> runChild(const ChildRequest& request);

// The one wait for a child of the plug-in, through any interruption: its wait
// status, or -1 when it cannot be waited for. With `stillRunning`, only a
// look: true there, and -1, while the child runs on.
int waitForChild(int pid, bool* stillRunning = nullptr);

} // namespace platform
