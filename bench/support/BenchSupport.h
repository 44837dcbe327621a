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
    bool twoCores = false;     // pinned to cores 0 and 1, as `taskset -c 0,1` pins a program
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
    int rounds = 0; // timed runs of each side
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
// caches. Long workloads take fewer rounds: no round starts once the rounds
// so far have taken 30 s (so a round of over 15 s is run twice at most, one
// of over 30 s once); below scale 1, that times the scale.
Measured compareMeasured(int runs, const Command& ours, const Command& peer, const ChildOptions& options = {},
                         bool syncFirst = true, bool warm = false);

// `runs`, or fewer where the sweep caps the rounds at its size (one round at
// its largest size); for comparisons made by hand.
int cappedRuns(int runs);

// Whether this run measures a second column pinned to 2 cores: only where it
// may use more than 2 cores, cores 0 and 1 among them (on a machine of 2 cores
// the one column is the 2-core figure).
bool twoCoreColumn();

// A comparison on every allowed core and pinned to cores 0 and 1 (both sides
// pinned), when twoCoreColumn(). Each command is made for the cores its run
// may use (`pigz -p N`).
struct Columns {
    Measured all;
    std::optional<Measured> two;
};
using CommandFor = std::function<Command(unsigned cores)>;
Columns compareColumns(int runs, const CommandFor& ours, const CommandFor& peer, const ChildOptions& options = {},
                       bool syncFirst = true, bool warm = false);
// Ours against several peers at once: each round runs ours once and each
// peer once, the order turning round by one each round, so that ours is not
// run again for every peer. One Columns a peer, ours' figures the same in
// each. The rounds stop as compareMeasured's do, after 30 s (the peers' runs
// together).
std::vector<Columns> compareAgainst(int runs, const CommandFor& ours, const std::vector<CommandFor>& peers,
                                    const ChildOptions& options = {});
// The same with the median of `runs` alternating runs of each side instead of
// the fastest (start-up times, and tools whose times are bimodal), without
// /usr/bin/time (which would add its own start to both sides); no peaks.
Columns compareMedians(int runs, const CommandFor& ours, const CommandFor& peer, const ChildOptions& options = {});
// The same command whatever the cores.
CommandFor onAnyCores(const Command& command);

// The rates of this machine that bound a workload, as bench_bounds measured
// them and bench/run handed them on (TESSALINE_BENCH_BOUNDS names the file of
// its `BOUND name value` lines); 0 when not measured.
double boundRate(const std::string& name);

// What bounds a workload: its stages, each `units` of work at `rate` units a
// second on one core; a parallel stage spreads over the cores, a serial one
// (a single stream's HMAC) runs on one core of its own beside the others.
// The bound is the longer of the parallel stages over the cores and the
// longest serial stage.
struct Stage {
    std::string rateName; // a boundRate name: "deflate6_text", "hmac_sha1", ...
    double units;
    bool parallel;
};
struct Bound {
    std::string what; // "zlib level-6 deflate of text, 41.0 MB/s a core"
    std::vector<Stage> stages;
};
// The bound's seconds on `cores` cores; 0 when a rate was not measured.
double boundSeconds(const Bound& bound, unsigned cores);
// A bound of one stage, its description made from the rate ("libdeflate
// level-6 deflate of text, 110.2 MB/s a core").
Bound stageBound(const std::string& rateName, double units, bool parallel);
// The name of the deflate (inflate) rate to bound with: the faster measured of
// libdeflate's and zlib's.
std::string bestDeflate(const std::string& kind);
std::string bestInflate();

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
    // Pinned to 2 cores (both sides), and the bound beside the figures.
    std::string oursTwo = "-";
    std::string peerTwo = "-";
    std::string ratioTwo = "-";
    std::string bound = "-";   // "0.35 s / 2.61 s (zlib level-6 deflate ...)": on all cores / on 2
    std::string toBound = "-"; // ours over the bound: "4.80 x / 1.21 x"
};
void printResult(const Result& result);
// The result of a timed comparison against a goal on the ratio: the peer's
// field names the peer tool, the peaks come from `measured`.
void printTimedResult(const std::string& function, const std::string& workload, const std::string& peerTool,
                      const Measured& measured, double goal);
// "<= G x: met" or "<= G x: NOT MET".
std::string ratioGoal(double ratio, double goal);

// The goal of a row in both columns: `goal` on all cores, `goalTwo` pinned to
// 2 cores (negative: a many-core figure, no goal on 2 cores; 0: no goal at all),
// on the ratio to the peer, or with `onBound` on the ratio to the bound.
struct Goal {
    double all = 0;
    double two = -2; // -2: the same as `all`
    bool onBound = false;
};
// A row of both columns; `bound` may be null. Answers whether every goal it
// names was met.
bool printColumns(const std::string& function, const std::string& workload, const std::string& peerTool,
                  const Columns& columns, const Goal& goal, const Bound* bound = nullptr);
// A row that was not measured, with the reason ("1,000,000 files: rm -rf would
// take about 94 s a run").
void printNotMeasured(const std::string& function, const std::string& workload, const std::string& peerTool,
                      const std::string& why);

// How a row's cost grows with its size: one point a size, the fastest runs of
// ours and the peer's at each.
struct GrowthPoint {
    long long items;
    Columns columns;
};
// The line bench/run collects into its table of growth:
//   GROWTH function | workload | sizes | ours a item, smallest to largest |
//     growth largest over smallest (all / 2 cores) | growth largest over the
//     next size | the peer's growth over the same two | verdict
// where a growth is the time per item at one size over that at the other. The
// smallest size carries the start-up, which hides any growth at the top, so
// the verdict is the two largest sizes': at most 1.25 (on both columns) reads
// as linear.
void printGrowth(const std::string& function, const std::string& workload, const std::string& unit,
                 const std::vector<GrowthPoint>& points);

// Rows measured at several sizes of one workload: each size in turn, its
// workload made once (`make`) for every row still measured, then removed
// (`clear`). A row leaves out a size (and says why, through
// printNotMeasured) once its slower side at the last size it measured, grown
// in proportion, would take a minute or more a run, or so would a run with
// its preparation (the removal of the last run's copy) on average (below
// scale 1, a minute times the scale, at least 5 s: the quick check keeps to
// small sizes); a size no row measures is not made. At the largest size of
// three or more (1,000,000 files, 1 GiB), each comparison takes one round.
// The time each row took at each size is printed for the report. After the
// last size, each row's growth line.
struct SweepRow {
    std::string function;
    std::string workload; // after the size's own words: " over an earlier expansion"
    std::string peerTool;
    // Measures the row at a size (its workload made) and prints its line.
    std::function<Columns(long long size)> measure;
    // Where a size is left out for the peer's time alone and ours still fits:
    // what to measure of ours alone (nothing when empty); the workload is made
    // for it.
    std::function<void(long long size)> alone = {};
    // The timed runs each round of `measure` makes a column: 2, or more where
    // it also makes other rows' runs (ours against several peers at once).
    int runsPerRound = 2;
    // The seconds of its last `measure` spent on another row's runs, left out
    // of its time a run (nothing when empty).
    std::function<double()> othersSeconds = {};
};
// `kind` names the workload in the growth lines ("small files"), `unit` its
// item ("file", "MiB").
void sweep(const std::vector<long long>& sizes, const std::function<std::string(long long size)>& describe,
           const std::string& kind, const std::string& unit, const std::function<void(long long size)>& make,
           const std::function<void()>& clear, const std::vector<SweepRow>& rows);
// 1,000, 10,000, 100,000 and 1,000,000, scaled (at least 10).
std::vector<long long> fileCounts();
// 1 MiB, 32 MiB and 1 GiB in bytes, scaled (at least 64 KiB).
std::vector<long long> fileSizes();
// "1,024 MiB", "320 KiB".
std::string sizeText(long long bytes);

// A chain `depth` folders deep below `top`, each level holding a file f.txt of
// 10 bytes beside the next folder d. Built and removed through descriptors: a
// deep chain's paths may pass the longest path the system takes.
void buildChain(const std::string& top, int depth);
void removeChain(const std::string& top);

// `folders` folders of `perFolder` files of 1 to 4 KiB each below `top`,
// written by several threads.
void buildSmallFileTree(const std::string& top, int folders, int perFolder);

// Text of words and numbers, as a log or an export is (about 3:1 under
// deflate): `size` bytes of it, the same for the same seed.
std::string textBlock(std::size_t size, unsigned long long seed);
// A small file's content as the small-file workloads write them: 200 B to
// 8 KiB of records, the same for the same index.
std::string smallFileText(std::size_t index);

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
