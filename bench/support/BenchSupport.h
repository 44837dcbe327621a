// What the benchmark programs share: running and timing a child command, the
// alternating runs of ours against a peer, medians, the --work/--runs options,
// the work folder and the tessaline command line. Benchmarks only: nothing here
// is part of the plug-in or its tests, and nothing here decides what a
// benchmark measures.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// Timings of the same step, ours and the peer tool's, in seconds.
struct Pair {
    double ours;
    double peer;
};

double median(std::vector<double> values);

// Where a child's standard output goes. Its standard input and standard error
// are always /dev/null.
enum class Output {
    discarded, // to /dev/null
    toFile,    // to ChildOptions::outFile, so that the output costs the same for every program
    captured,  // through a pipe into ChildRun::out
};

struct ChildOptions {
    Output output = Output::discarded;
    std::string outFile;       // with Output::toFile
    std::string workingFolder; // empty: this program's
};

struct ChildRun {
    double seconds = 0;
    long peakKilobytes = 0;
    int status = 0; // the exit code, or 128 + the signal that ended it
    std::string out;
};

// Runs the program and waits for it; a failing program is reported in
// `status`, not thrown (warm-up runs do not care).
ChildRun runChild(const std::vector<std::string>& argv, const ChildOptions& options = {});

// runChild, but a program that does not exit with 0 throws.
ChildRun timedRun(const std::vector<std::string>& argv, const ChildOptions& options = {});
double timedSeconds(const std::vector<std::string>& argv);

// The failure text of a run of argv that ended with `status`.
std::string failureText(const std::vector<std::string>& argv, int status);

// One side of a comparison: `clear` removes that side's output (untimed)
// before each of its runs, `timedRun` answers the seconds of one run.
struct Side {
    std::function<void()> clear;
    std::function<double()> timedRun;
};

// `runs` runs of each side, alternating which goes first, the disk synced
// before each run; the medians of both. The outputs of the last runs stay.
Pair compare(int runs, const Side& ours, const Side& peer);

// The cores this run may use (fewer than the machine's under taskset).
unsigned allowedCores();

// "met" or "NOT MET".
const char* goalWord(bool met);
// "  WHAT ours X ms, peer Y ms: R x  (goal <= G x: met)", flushed at once.
void printComparison(const char* what, const Pair& pair, double goal);
// "  WHAT R x  (goal <= G x: met)".
void printRatio(const char* what, double ratio, double goal);

// One option of a program besides --work and --runs: its name, whether a
// value follows it, and what to do with that value (nullptr without one).
struct ExtraOption {
    const char* name;
    bool takesValue;
    std::function<void(const char* value)> take;
};

struct CommonOptions {
    std::string workBase; // where the work folder is made
    int runs;
};

// --work DIR (default: $TMPDIR, or /tmp) and --runs N (at least 1), then the
// program's own options. Anything else prints `usage` and answers nothing.
std::optional<CommonOptions> readOptions(int argc, char** argv, int defaultRuns, const char* usage,
                                         const std::vector<ExtraOption>& extras = {});

// A number option's value, at least 1.
int atLeastOne(const char* value);

// A fresh folder BASE/tessaline-bench-NAME-XXXXXX; nothing (and the reason on
// standard error) when it cannot be made.
std::optional<std::string> makeWorkFolder(const std::string& base, const std::string& name);

// tessaline --bundle BUNDLE WORDS..., with the program and bundle of this build.
std::vector<std::string> tessalineCommand(std::vector<std::string> words);
// tessaline --bundle BUNDLE call FUNCTION ARGS...
std::vector<std::string> tessalineCall(const std::string& function, const std::vector<std::string>& args);

} // namespace bench
