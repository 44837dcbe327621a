// The desktop's helper programs (file chooser, document opener), found on PATH
// and run as child processes without a shell, so that a path reaches them as
// one argument whatever characters it holds. Never leaves a child of the host
// unwaited-for, and never lets a helper read the host's standard input or write
// into its standard output.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The full path of the executable file `name` in the folders of PATH, in their
// order; nothing when no folder holds one.
std::optional<std::string> findOnPath(std::string_view name);

// A helper run until it ended, with what it wrote.
struct CapturedRun {
    bool started = false;
    std::string startError;  // the system's description when it did not start
    bool exited = false;     // ended by exit rather than by a signal
    int exitStatus = -1;     // when exited
    std::string output;      // standard output, whole
    std::string diagnostics; // the start of standard error (it can be long and is only looked at)
};

// Runs `program` (a full path) with `arguments` and the host's environment,
// standard input from /dev/null, and waits for it however long it takes.
CapturedRun runToEnd(const std::string& program, const std::vector<std::string>& arguments);

// A helper that was given a bounded time to report.
struct BoundedRun {
    bool started = false;
    std::string startError;
    bool finished = false; // it ended within the time
    bool exited = false;   // when finished: ended by exit rather than by a signal
    int exitStatus = -1;   // when exited
};

// Runs `program` detached from the host (its own session, standard streams on
// /dev/null) and waits at most `limit` for it to end. A helper still running
// then is left to go on by itself; the host keeps no child behind.
BoundedRun runDetached(const std::string& program, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds limit);

} // namespace platform
