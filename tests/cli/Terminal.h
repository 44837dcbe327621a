// A program run on a pseudo-terminal, for the tests of what tessaline does on a
// terminal: the test types keys and waits for text to appear. Waits end on what
// the program writes (or its end), never on a clock; a long guard only turns a
// hang into a failure (a minute for each wait, however much the program writes).
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tessaline::test {

class Terminal {
public:
    // Starts argv[0] (a path) with the test's environment plus `extraEnv`
    // ("NAME=value"; "NAME=" removes NAME) on a new 80x24 terminal.
    explicit Terminal(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});
    ~Terminal(); // ends the program if it still runs
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void type(std::string_view keys);
    // Reads until `text` appears after the end of the previous match; false when
    // the program ends (or the guard expires) first.
    bool waitFor(std::string_view text);
    // Everything the program wrote so far.
    const std::string& output() const { return output_; }
    // The program's process id (-1 once it is reaped).
    pid_t pid() const { return pid_; }
    // Reads to the end of its output and reaps it: the exit status, or 128 + signal.
    int waitForExit();

private:
    // false at the end of the output or at the deadline
    bool readSome(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int master_ = -1;
    std::string output_;
    size_t matchedUpTo_ = 0;
};

} // namespace tessaline::test
