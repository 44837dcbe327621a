// What the benchmark programs share: running and timing a child command with
// its peak memory, the alternating runs of ours against a peer, the workload
// scale, the --work/--runs options, the work folder, the tessaline command
// line, deep chains of folders, and the one line every figure is reported in
// (RESULT, read by bench/run into bench/results.md). Benchmarks only: nothing
// here is part of the plug-in or its tests, and nothing here decides what a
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

// Where a child's standard output goes. Its standard input and standard error
// are always /dev/null.
enum class Output {
    Discarded, // to /dev/null
    ToFile,    // to ChildOptions::outFile, so that the output costs the same for every program
    Captured,  // through a pipe into ChildRun::out
};

struct ChildOptions {
    Output output = Output::Discarded;
    std::string outFile;       // with Output::ToFile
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
// before each run; the fastest run of each. The outputs of the last runs stay.
Pair compare(int runs, const Side& ours, const Side& peer);

// One run with its peak resident memory in ChildRun::peakKilobytes, through
// /usr/bin/time where it is installed: a child forked from this program may
// carry this program's own peak in its figure, one started by time does not.
// Without time, wait4's figure. A program that does not exit with 0 throws.
ChildRun measuredRun(const std::vector<std::string>& argv, const ChildOptions& options = {});
// Whether measuredRun's peaks come from /usr/bin/time.
bool peaksApart();

// Ours and the peer's figures of one workload: the fastest run of each and the
// highest peak memory of each, in KiB.
struct Measured {
    double ours = 0;
    double peer = 0;
    long oursPeakKilobytes = 0;
    long peerPeakKilobytes = 0;
};

// One side of a measured comparison: its command, and what to do (untimed)
// before each of its runs (nothing when empty).
struct Command {
    std::vector<std::string> argv;
    std::function<void()> prepare;
};

// `runs` alternating runs of both commands through measuredRun (which goes
// first alternates), the disk synced before each when `syncFirst`; with
// `warm`, one untimed run of each first, so that every timed run finds warm
// caches.
Measured compareMeasured(int runs, const Command& ours, const Command& peer, const ChildOptions& options = {},
                         bool syncFirst = true, bool warm = false);

// The scale of every workload, from TESSALINE_BENCH_SCALE: 1 unless set (0.1
// is a quick check); never below 0.001.
double workloadScale();
// `n` times the scale, rounded, at least `least`.
int scaled(int n, int least = 1);
// 100000 as "100,000".
std::string withCommas(long long n);
// "123.4 ms"; "4.1 MiB" of KiB.
std::string milliseconds(double seconds);
std::string mebibytes(long kilobytes);
// A ratio as "0.842".
std::string ratioText(double ratio);

// One figure of a benchmark in the line bench/run collects:
//   RESULT function | workload | ours | peer | ratio | goal | peak memory
// fields free of '|' and line feeds; `ratio` ours over the peer's (lower is
// better), `goal` the goal with its verdict ("<= 0.50x: met", "NOT MET"), `peak`
// ours and the peer's peak memory ("5.1 MiB / 2.0 MiB"), "-" where none.
struct Result {
    std::string function;
    std::string workload;
    std::string ours;
    std::string peer;
    std::string ratio;
    std::string goal;
    std::string peak;
};
void printResult(const Result& result);
// The result of a timed comparison against a goal on the ratio: the peer's
// field names the peer tool, the peaks come from `measured`.
void printTimedResult(const std::string& function, const std::string& workload, const std::string& peerTool,
                      const Measured& measured, double goal);
// "<= G x: met" or "<= G x: NOT MET".
std::string ratioGoal(double ratio, double goal);

// A chain `depth` folders deep below `top`, each level holding a file f.txt of
// 10 bytes beside the next folder d. Built and removed through descriptors: a
// deep chain's paths may pass the longest path the system takes.
void buildChain(const std::string& top, int depth);
void removeChain(const std::string& top);

// `folders` folders of `perFolder` files of 1 to 4 KiB each below `top`.
void buildSmallFileTree(const std::string& top, int folders, int perFolder);

// The cores this run may use (fewer than the machine's under taskset).
unsigned allowedCores();

// "met" or "NOT MET".
const char* goalWord(bool met);
// "  WHAT ours X ms, peer Y ms: R x  (goal <= G x: met)", then the same as a
// RESULT line (function WHAT, workload "-"), flushed at once.
void printComparison(const char* what, const Pair& pair, double goal);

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
