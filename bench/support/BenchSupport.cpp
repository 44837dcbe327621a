// What the benchmark programs share (see BenchSupport.h). A child's run is
// timed from just before the fork to just after it is reaped, so every
// program, ours or the peer's, pays the same start-up and wait. Nothing here
// may print anything but the figures it is handed.
#include "BenchSupport.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace bench {

namespace {

// $TMPDIR, or /tmp when it is unset or empty.
std::string temporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; taken as it stands, it would place the work folders
    // directly under the root.
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// In the child: set up its standard streams and folder, then become the program.
[[noreturn]] void becomeProgram(const std::vector<std::string>& argv, const ChildOptions& options, int pipeWrite) {
    // One descriptor serves as standard input and standard error, so the child reads end of file
    // at once and its error messages are dropped; a failure reaches the parent through the exit
    // status alone.
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 2);
    switch (options.output) {
    case Output::Discarded:
        ::dup2(null, 1);
        break;
    case Output::ToFile:
        ::dup2(::open(options.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        break;
    case Output::Captured:
        ::dup2(pipeWrite, 1);
        break;
    }
    // The folder changes after the output file was opened, so a relative `outFile` is resolved
    // against the parent's folder, the same place runChild reads it back from. The set-up failures
    // have statuses of their own: 126 for the folder, 125 for the cores, 127 for a program that
    // could not be started.
    if (!options.workingFolder.empty() && ::chdir(options.workingFolder.c_str()) != 0) ::_exit(126);
    // The affinity mask survives the exec and is inherited by threads and child processes, so the
    // pinning also holds for a program started through /usr/bin/time.
    if (options.twoCores) {
        cpu_set_t two;
        CPU_ZERO(&two);
        CPU_SET(0, &two);
        CPU_SET(1, &two);
        if (::sched_setaffinity(0, sizeof two, &two) != 0) ::_exit(125);
    }
    std::vector<char*> args;
    // execvp wants an array of pointers that ends in a null pointer, hence the extra place. The
    // pointers lead into `argv`, which lives until the exec replaces the process.
    args.reserve(argv.size() + 1);
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

} // namespace

// Forks, lets becomeProgram turn the child into the program, and collects output, time, peak
// memory and status. A failing program is not an error here: the caller gets its status in the
// result, and timedRun is the variant that throws. Only a failed pipe or fork throws.
ChildRun runChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    int pipeFds[2] = {-1, -1};
    const bool capturing = options.output == Output::Captured;
    if (capturing && ::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The child gives up its copy of the read end, so the parent is the one holder of it.
        if (capturing) ::close(pipeFds[0]);
        becomeProgram(argv, options, pipeFds[1]);
    }
    ChildRun run;
    // The parent must close its own write end first, or read would never report the end of the
    // output. The pipe is emptied before the wait because a child that fills it blocks until
    // someone reads; waiting first would leave both processes stuck on output larger than the pipe
    // holds.
    if (capturing) {
        ::close(pipeFds[1]);
        char block[65536];
        for (ssize_t got; (got = ::read(pipeFds[0], block, sizeof block)) > 0;)
            run.out.append(block, static_cast<std::size_t>(got));
        ::close(pipeFds[0]);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    // The clock stops before a ToFile output is read back below, so the size of that file adds
    // nothing to the child's time.
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKilobytes = usage.ru_maxrss;
    // A child ended by a signal gets 128 plus the signal's number, as shells report it: signal 9
    // gives 137. Zero therefore still means a normal, successful exit.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (options.output == Output::ToFile) {
        std::ifstream in(options.outFile, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        run.out = s.str();
    }
    return run;
}

std::string failureText(const std::vector<std::string>& argv, int status) {
    // Names the first and the last argument only, which for a call are the program and usually its
    // path. `argv` must not be empty.
    return argv[0] + " ... " + argv.back() + " failed with status " + std::to_string(status);
}

ChildRun timedRun(const std::vector<std::string>& argv, const ChildOptions& options) {
    ChildRun run = runChild(argv, options);
    if (run.status != 0) throw std::runtime_error(failureText(argv, run.status));
    return run;
}

double timedSeconds(const std::vector<std::string>& argv) { return timedRun(argv).seconds; }

// Times both sides in alternating order, so that a drift of the machine does not fall on one side:
// round 0 runs ours then the peer, round 1 the peer then ours. The result is the fastest run of
// each side. `runs` must be at least 1, since the minimum of an empty list does not exist.
Pair compare(int runs, const Side& ours, const Side& peer) {
    std::vector<double> oursSeconds, peerSeconds;
    for (int i = 0; i < runs; ++i) {
        const bool oursFirst = i % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            const bool oursNow = (k == 0) == oursFirst;
            const Side& side = oursNow ? ours : peer;
            // Clearing and sync happen before the side's own timing, so data still waiting to be
            // written from the run before is not charged to this one.
            side.clear();
            ::sync();
            (oursNow ? oursSeconds : peerSeconds).push_back(side.timedRun());
        }
    }
    return {*std::min_element(oursSeconds.begin(), oursSeconds.end()),
            *std::min_element(peerSeconds.begin(), peerSeconds.end())};
}

bool peaksApart() {
    // Looked up once per process; later calls reuse the answer, so all the runs of one program are
    // measured the same way.
    static const bool installed = ::access("/usr/bin/time", X_OK) == 0;
    return installed;
}

// Runs the command under /usr/bin/time to get its peak memory. The peak wait4 gives for a direct
// child on Linux can include the forked copy of this process from before the exec, which would set
// a floor under small programs; with the small time program in between, that floor is low. Without
// it, the run falls back to timedRun and wait4's figure.
ChildRun measuredRun(const std::vector<std::string>& argv, const ChildOptions& options) {
    if (!peaksApart()) return timedRun(argv, options);
    // mkstemp replaces the six X in place and creates the file, so each run has a report of its
    // own. The descriptor is closed at once because time opens the file again by its name.
    std::string report = temporaryFolder() + "/tessaline-bench-time-XXXXXX";
    const int reportFd = ::mkstemp(report.data());
    if (reportFd < 0) throw std::runtime_error("cannot make a file for /usr/bin/time's report");
    ::close(reportFd);
    std::vector<std::string> timed{"/usr/bin/time", "-f", "%M", "-o", report};
    timed.insert(timed.end(), argv.begin(), argv.end());
    ChildRun run = runChild(timed, options);
    std::ifstream in(report);
    // The last line made of digits alone is taken as the figure; any message before it is passed
    // over. If there is no such line the peak stays 0.
    long kilobytes = 0;
    // time writes "Command exited with non-zero status N" before the figure on a failure.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) kilobytes = std::stol(line);
    ::unlink(report.c_str());
    // The report is already deleted here, so a failure leaves no file behind. The message is made
    // from `argv` and not from `timed`, so it names the measured program.
    if (run.status != 0) throw std::runtime_error(failureText(argv, run.status));
    run.peakKilobytes = kilobytes;
    return run;
}

namespace {

// The most rounds a comparison may take now (0: as many as asked): the
// sweep sets it for its largest size.
int roundCap = 0;

} // namespace

// With a cap of 1, a request for 3 runs gives 1; with a cap of 0 it stays 3. compareMeasured and
// againstColumn both go through this, while medians takes its runs as given.
int cappedRuns(int runs) { return roundCap > 0 ? std::min(runs, roundCap) : runs; }

// Keeps the shortest time but the largest peak of each side: noise can only lengthen a run,
// whereas the peak is meant as the most memory any counted run took. Uncounted runs touch neither.
Measured compareMeasured(int runs, const Command& ours, const Command& peer, const ChildOptions& options,
                         bool syncFirst, bool warm) {
    runs = cappedRuns(runs);
    // The times start at a value no run reaches, so the first counted run replaces it.
    Measured m{1e300, 1e300, 0, 0};
    const auto once = [&](bool oursNow, bool counted) {
        const Command& side = oursNow ? ours : peer;
        if (side.prepare) side.prepare();
        if (syncFirst) ::sync();
        const ChildRun run = measuredRun(side.argv, options);
        if (!counted) return;
        (oursNow ? m.ours : m.peer) = std::min(oursNow ? m.ours : m.peer, run.seconds);
        // Both sides run once in a round, so counting ours alone counts the rounds. sweep uses the
        // number to work out the cost of one run.
        m.rounds += oursNow ? 1 : 0;
        long& peak = oursNow ? m.oursPeakKilobytes : m.peerPeakKilobytes;
        peak = std::max(peak, run.peakKilobytes);
    };
    if (warm) {
        once(true, false);
        once(false, false);
    }
    // The budget starts after the warm-up. It is checked between rounds and not before the first,
    // so at least one full round is measured and no round is left with one side missing. At scale
    // 1 or more it is 30 seconds, at scale 0.1 it is 3. The time of `prepare` counts towards it.
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) {
        if (i > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >=
                         30 * std::min(1.0, workloadScale()))
            break;
        const bool oursFirst = i % 2 == 0;
        once(oursFirst, true);
        once(!oursFirst, true);
    }
    return m;
}

// Says whether a separate figure on cores 0 and 1 makes sense. With two cores or fewer it would
// repeat the first column, and when either core is outside this process's mask the child could not
// be pinned to exactly that pair.
bool twoCoreColumn() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    return CPU_COUNT(&allowed) > 2 && CPU_ISSET(0, &allowed) && CPU_ISSET(1, &allowed);
}

CommandFor onAnyCores(const Command& command) {
    // For commands that take no thread count: the same command is returned whatever number of
    // cores is asked for.
    return [command](unsigned) { return command; };
}

// Measures a first column on the cores this process may use and, where twoCoreColumn allows, a
// second one pinned to two. Each command is made for its column's core count, so a program that
// takes a number of threads is told 2 when it is pinned to 2. `two` stays empty otherwise, and
// readers have to test it.
Columns compareColumns(int runs, const CommandFor& ours, const CommandFor& peer, const ChildOptions& options,
                       bool syncFirst, bool warm) {
    Columns columns;
    const unsigned cores = allowedCores();
    columns.all = compareMeasured(runs, ours(cores), peer(cores), options, syncFirst, warm);
    if (twoCoreColumn()) {
        ChildOptions pinned = options;
        pinned.twoCores = true;
        // The caches are warm from the column before: no second warm-up.
        columns.two = compareMeasured(runs, ours(2), peer(2), pinned, syncFirst, false);
    }
    return columns;
}

namespace {

// One column of compareAgainst: `measured` gets one Measured a peer.
void againstColumn(int runs, const Command& ours, const std::vector<Command>& peers, const ChildOptions& options,
                   std::vector<Measured>& measured) {
    runs = cappedRuns(runs);
    measured.assign(peers.size(), Measured{1e300, 1e300, 0, 0, 0});
    const std::size_t sides = peers.size() + 1; // 0 is ours
    const auto started = std::chrono::steady_clock::now();
    const double limit = 30 * std::min(1.0, workloadScale());
    for (int i = 0; i < runs; ++i) {
        if (i > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >= limit) break;
        for (std::size_t k = 0; k < sides; ++k) {
            // The starting side moves on by one each round. With two peers the order is 0 1 2,
            // then 1 2 0, then 2 0 1, so no side keeps the place behind the same neighbour at the
            // start or end of a round.
            const std::size_t side = (k + static_cast<std::size_t>(i)) % sides;
            const Command& command = side == 0 ? ours : peers[side - 1];
            if (command.prepare) command.prepare();
            ::sync();
            const ChildRun run = measuredRun(command.argv, options);
            if (side == 0) {
                // Ours runs once a round however many peers there are, and its figures go into
                // each peer's entry. All the ratios of a round thus rest on the same run of ours.
                for (Measured& m : measured) {
                    m.ours = std::min(m.ours, run.seconds);
                    m.oursPeakKilobytes = std::max(m.oursPeakKilobytes, run.peakKilobytes);
                    ++m.rounds;
                }
            } else {
                Measured& m = measured[side - 1];
                m.peer = std::min(m.peer, run.seconds);
                m.peerPeakKilobytes = std::max(m.peerPeakKilobytes, run.peakKilobytes);
            }
        }
    }
}

} // namespace

// Like compareColumns but with several peers in the same rounds; the result has one entry per
// peer, in the order of `peers`. There is no untimed warm-up, and a sync precedes each run.
std::vector<Columns> compareAgainst(int runs, const CommandFor& ours, const std::vector<CommandFor>& peers,
                                    const ChildOptions& options) {
    std::vector<Columns> columns(peers.size());
    const auto commands = [&](unsigned cores) {
        std::vector<Command> made;
        made.reserve(peers.size());
        for (const CommandFor& peer : peers)
            made.push_back(peer(cores));
        return made;
    };
    std::vector<Measured> measured;
    const unsigned cores = allowedCores();
    againstColumn(runs, ours(cores), commands(cores), options, measured);
    for (std::size_t p = 0; p < peers.size(); ++p)
        columns[p].all = measured[p];
    if (twoCoreColumn()) {
        ChildOptions pinned = options;
        pinned.twoCores = true;
        // `measured` is used again for the second column; againstColumn starts by resetting it, so
        // nothing of the first column carries over.
        againstColumn(runs, ours(2), commands(2), pinned, measured);
        for (std::size_t p = 0; p < peers.size(); ++p)
            columns[p].two = measured[p];
    }
    return columns;
}

namespace {

// Takes its list by value because it sorts it. {3, 1, 2} gives 2, and {1, 2, 3, 4} gives 2.5, the
// mean of the middle two. The list must hold at least one value.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Compares by the median instead of the fastest run, for which a single lucky run does not decide
// the figure. It has no time budget, so `runs` is the exact number of rounds.
Measured medians(int runs, const Command& ours, const Command& peer, const ChildOptions& options) {
    std::vector<double> oursSeconds, peerSeconds;
    const auto once = [&](bool oursNow) {
        const Command& side = oursNow ? ours : peer;
        if (side.prepare) side.prepare();
        const ChildRun run = timedRun(side.argv, options);
        (oursNow ? oursSeconds : peerSeconds).push_back(run.seconds);
    };
    once(true); // warm caches, untimed
    once(false);
    // `once` records its time on each call, so the two warm-up runs have to be thrown away before
    // the counted ones start.
    oursSeconds.clear();
    peerSeconds.clear();
    for (int i = 0; i < runs; ++i) {
        once(i % 2 == 0);
        once(i % 2 != 0);
    }
    // Both peaks are given as 0 because timedRun's figure is not kept here; peakText prints such a
    // pair as "-".
    return {median(oursSeconds), median(peerSeconds), 0, 0, runs};
}

} // namespace

Columns compareMedians(int runs, const CommandFor& ours, const CommandFor& peer, const ChildOptions& options) {
    Columns columns;
    const unsigned cores = allowedCores();
    columns.all = medians(runs, ours(cores), peer(cores), options);
    if (twoCoreColumn()) {
        ChildOptions pinned = options;
        pinned.twoCores = true;
        columns.two = medians(runs, ours(2), peer(2), pinned);
    }
    return columns;
}

namespace {

// The rates bench_bounds measured, read once from the file bench/run names.
const std::vector<std::pair<std::string, double>>& measuredRates() {
    // A static local, so the file is parsed on first use and the list is kept for the life of the
    // process. An unset or empty variable, or a file that cannot be read, leaves the list empty,
    // and boundRate then answers 0 for each name.
    static const std::vector<std::pair<std::string, double>> rates = [] {
        std::vector<std::pair<std::string, double>> read;
        const char* file = std::getenv("TESSALINE_BENCH_BOUNDS");
        if (file == nullptr || *file == '\0') return read;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string tag, name;
            double value = 0;
            // A line such as "BOUND aes256_ctr 2.5e9" is taken; lines of another form are skipped,
            // and words after the value are ignored. Zero and negative values are refused because
            // a rate is divided by, and because 0 is boundRate's sign for a rate not measured.
            if (words >> tag >> name >> value && tag == "BOUND" && value > 0) read.emplace_back(name, value);
        }
        return read;
    }();
    return rates;
}

// What each rate is, for the bound's description.
std::string rateMeaning(const std::string& name) {
    static const std::vector<std::pair<std::string, std::string>> meanings{
        {"deflate6_text", "zlib level-6 deflate of text"},
        {"deflate6_small", "zlib level-6 deflate of small files"},
        {"libdeflate6_text", "libdeflate level-6 deflate of text"},
        {"libdeflate6_small", "libdeflate level-6 deflate of small files"},
        {"libdeflate7_text", "libdeflate level-7 deflate of text"},
        {"inflate_text", "zlib inflate of text"},
        {"libinflate_text", "libdeflate inflate of text"},
        {"aes256_ctr", "AES-256-CTR"},
        {"hmac_sha1", "HMAC-SHA1"},
        {"chacha20_poly1305", "ChaCha20-Poly1305"},
        {"scrypt18", "scrypt, work factor 18"},
    };
    for (const auto& [key, meaning] : meanings)
        if (key == name) return meaning;
    // A rate without a description is shown under its own name.
    return name;
}

} // namespace

double boundRate(const std::string& name) {
    // The first entry of a name wins if the file repeats it. Callers must test for 0 before
    // dividing by the rate.
    for (const auto& [key, value] : measuredRates())
        if (key == name) return value;
    return 0;
}

std::string bestDeflate(const std::string& kind) {
    // Picks the name of the faster measured rate. If one of them was not measured its 0 loses; if
    // neither was, or they tie, the zlib name is returned.
    return boundRate("libdeflate6_" + kind) > boundRate("deflate6_" + kind) ? "libdeflate6_" + kind
                                                                            : "deflate6_" + kind;
}

std::string bestInflate() {
    return boundRate("libinflate_text") > boundRate("inflate_text") ? "libinflate_text" : "inflate_text";
}

// The least time the stages can take. Parallel stages share the cores, so their times add up and
// are divided; serial stages are taken to run beside each other, so the slowest counts. With 12e9
// parallel units at 1e9 a second on 8 cores (1.5 s) and a serial stage of 2 s, the answer is 2 s.
double boundSeconds(const Bound& bound, unsigned cores) {
    double parallel = 0, serial = 0;
    for (const Stage& stage : bound.stages) {
        const double rate = boundRate(stage.rateName);
        // One unmeasured stage makes the whole bound 0, meaning unknown: a bound from the
        // remaining stages would look lower than it is.
        if (rate <= 0) return 0;
        // The core count can be 0 when the system does not tell it, hence the floor of 1.
        if (stage.parallel)
            parallel += stage.units / rate / std::max(1u, cores);
        else
            serial = std::max(serial, stage.units / rate);
    }
    return std::max(parallel, serial);
}

Bound stageBound(const std::string& rateName, double units, bool parallel) {
    const double rate = boundRate(rateName);
    char text[160];
    // This rate is in keys a second, so it is turned into time for one key: a rate of 4 reads "250
    // ms a key". The others are in bytes a second: 1.2e9 reads "1200.0 MB/s".
    if (rateName == "scrypt18")
        std::snprintf(text, sizeof text, "%s, %.0f ms a key", rateMeaning(rateName).c_str(), 1e3 / rate);
    else
        std::snprintf(text, sizeof text, "%s, %.1f MB/s %s", rateMeaning(rateName).c_str(), rate / 1e6,
                      parallel ? "a core" : "on one core");
    return {text, {{rateName, units, parallel}}};
}

double workloadScale() {
    const char* value = std::getenv("TESSALINE_BENCH_SCALE");
    // Text that is no number gives 0 and is raised, like a negative value, to the least scale of
    // 0.001. Infinity and NaN fall back to 1.
    const double scale = value != nullptr && *value != '\0' ? std::strtod(value, nullptr) : 1.0;
    return std::isfinite(scale) ? std::max(scale, 0.001) : 1.0;
}

// Rounds to the nearest whole number and never goes below `least`: 1,000 at scale 0.25 is 250, and
// at scale 0.001 with a least of 10 it is 10.
int scaled(int n, int least) { return std::max(least, static_cast<int>(std::lround(n * workloadScale()))); }

std::string withCommas(long long n) {
    const std::string digits = std::to_string(n < 0 ? -n : n);
    std::string text = n < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits left, itself included, are a multiple of
        // three. In 1234567 that is at index 1 (6 left) and index 4 (3 left): 1,234,567. Index 0
        // is excluded so that 123456 does not begin with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

namespace {

std::string formatted(const char* format, double value) {
    // `format` must hold exactly one conversion, for a double. Longer text is cut at 63
    // characters.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A field of a RESULT line: no '|', no line feed.
std::string field(std::string text) {
    // Separators inside a text would shift the columns for whoever reads the line, so '|' becomes
    // '/' and line breaks become spaces. An empty field becomes "-" so that its column stays
    // visible.
    for (char& c : text)
        if (c == '|' || c == '\n' || c == '\r') c = c == '|' ? '/' : ' ';
    return text.empty() ? "-" : text;
}

} // namespace

std::string milliseconds(double seconds) { return formatted("%.1f ms", seconds * 1e3); }

std::string ratioText(double ratio) { return formatted("%.3f", ratio); }

std::string mebibytes(long kilobytes) { return formatted("%.1f MiB", static_cast<double>(kilobytes) / 1024.0); }

void printResult(const Result& r) {
    std::printf("RESULT %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s\n", field(r.function).c_str(),
                field(r.workload).c_str(), field(r.ours).c_str(), field(r.peer).c_str(), field(r.ratio).c_str(),
                field(r.goal).c_str(), field(r.peak).c_str(), field(r.oursTwo).c_str(), field(r.peerTwo).c_str(),
                field(r.ratioTwo).c_str(), field(r.bound).c_str(), field(r.toBound).c_str());
    // Flushed at once, so that finished figures are already out if a later measurement fails or
    // takes long, also when the output goes to a pipe or file.
    std::fflush(stdout);
}

std::string ratioGoal(double ratio, double goal) { return formatted("<= %.2fx: ", goal) + goalWord(ratio <= goal); }

namespace {

std::string peakText(const Measured& m) {
    // A pair of zeros means that no peak was taken, not that no memory was used.
    if (m.oursPeakKilobytes == 0 && m.peerPeakKilobytes == 0) return "-";
    return mebibytes(m.oursPeakKilobytes) + " / " + mebibytes(m.peerPeakKilobytes);
}

std::string secondsText(double seconds) {
    // 12.34 reads "12.3 s", 0.5 reads "0.50 s" and 0.02 reads "20.00 ms".
    return seconds >= 10    ? formatted("%.1f s", seconds)
           : seconds >= 0.1 ? formatted("%.2f s", seconds)
                            : formatted("%.2f ms", seconds * 1e3);
}

} // namespace

// Turns the columns into one RESULT line and returns whether the goals judged in it were met.
// `bound` may be null; with a null bound its two fields keep their defaults.
bool printColumns(const std::string& function, const std::string& workload, const std::string& peerTool,
                  const Columns& c, const Goal& goal, const Bound* bound) {
    Result r{function,
             workload,
             milliseconds(c.all.ours),
             milliseconds(c.all.peer) + " (" + peerTool + ")",
             ratioText(c.all.ours / c.all.peer),
             "-",
             peakText(c.all)};
    if (c.two) {
        r.oursTwo = milliseconds(c.two->ours);
        r.peerTwo = milliseconds(c.two->peer);
        r.ratioTwo = ratioText(c.two->ours / c.two->peer);
        // The peak of the pinned runs is added only where it exceeds the first column's on either
        // side, as otherwise it tells nothing new.
        if (c.two->oursPeakKilobytes > c.all.oursPeakKilobytes || c.two->peerPeakKilobytes > c.all.peerPeakKilobytes)
            r.peak += " (2 cores: " + peakText(*c.two) + ")";
    }
    double toBoundAll = 0, toBoundTwo = 0;
    // A bound without stages is words alone. It is printed as given, and no ratio to it is worked
    // out.
    if (bound != nullptr && bound->stages.empty()) {
        r.bound = bound->what;
    } else if (bound != nullptr) {
        const double all = boundSeconds(*bound, allowedCores());
        const double two = boundSeconds(*bound, 2);
        // One test covers both core counts, since a missing rate makes boundSeconds return 0 for
        // either.
        if (all > 0) {
            toBoundAll = c.all.ours / all;
            r.bound = secondsText(all) + (c.two ? " / " + secondsText(two) : "") + " (" + bound->what + ")";
            r.toBound = formatted("%.2f x", toBoundAll);
            if (c.two) {
                toBoundTwo = c.two->ours / two;
                r.toBound += formatted(" / %.2f x", toBoundTwo);
            }
        } else {
            r.bound = "not measured (" + bound->what + ")";
        }
    }
    bool met = true;
    // A goal on the ratio to the peer that is missed names the bound beside
    // it: the bound over the peer's time, the least ratio the machine allows,
    // and ours over the bound.
    const auto verdict = [&](double limit, double ratio, const Measured& m, double toBound) {
        // A ratio of 0 stands for an unknown bound. The goal is then not judged, and `met` keeps
        // its value.
        if (goal.onBound && ratio == 0) return std::string("bound not measured");
        met = met && ratio <= limit;
        std::string word = goalWord(ratio <= limit);
        if (ratio > limit && !goal.onBound && toBound > 0) {
            // Ours divided by its ratio to the bound is the bound's time again. With ours 3 s,
            // bound 2 s and peer 2.5 s, `least` is 3 / 1.5 / 2.5 = 0.80: a goal of 0.7 is out of
            // reach even at the bound, and the text says "bounded". With a peer of 4 s it is 0.50,
            // so the miss is put down to ours being 1.50x the bound.
            const double least = m.ours / toBound / m.peer;
            word += least > limit ? formatted(" (bounded: the bound alone is %.2fx the peer)", least)
                                  : formatted(" (the bound is %.2fx the peer", least) +
                                        formatted(", ours %.2fx the bound)", toBound);
        }
        return word;
    };
    // A goal of 0 or less means none, and the field stays "-".
    if (goal.all > 0) {
        const char* against = goal.onBound ? " the bound" : "";
        r.goal = formatted("<= %.2fx", goal.all) + against + ": " +
                 verdict(goal.all, goal.onBound ? toBoundAll : c.all.ours / c.all.peer, c.all, toBoundAll);
        // For two cores, -2 means the same goal as on all cores, another negative value prints
        // that there is no goal, and 0 leaves the second column unmentioned.
        const double two = goal.two == -2 ? goal.all : goal.two;
        if (c.two && two > 0) {
            const std::string word =
                verdict(two, goal.onBound ? toBoundTwo : c.two->ours / c.two->peer, *c.two, toBoundTwo);
            r.goal += two == goal.all ? "; 2 cores: " + word : formatted("; 2 cores <= %.2fx: ", two) + word;
        } else if (c.two && two < 0) {
            r.goal += "; 2 cores: no goal (a many-core figure)";
        }
    }
    printResult(r);
    return met;
}

void printNotMeasured(const std::string& function, const std::string& workload, const std::string& peerTool,
                      const std::string& why) {
    // Keeps a row in the table for a skipped size, with the reason in the goal's place, so that a
    // gap is not mistaken for a forgotten run.
    printResult({function, workload, "not measured", "- (" + peerTool + ")", "-", why, "-"});
}

void printGrowth(const std::string& function, const std::string& workload, const std::string& unit,
                 const std::vector<GrowthPoint>& points) {
    // Growth needs two sizes to compare; rows that were skipped after their first size print
    // nothing here.
    if (points.size() < 2) return;
    const auto perItem = [](double seconds, long long items) { return seconds / static_cast<double>(items); };
    // The time per item at `b` over that at `a`, ours (or the peer's), on all cores (or on 2).
    const auto growth = [&](const GrowthPoint& a, const GrowthPoint& b, bool peer, bool two) {
        const Measured& x = two ? *a.columns.two : a.columns.all;
        const Measured& y = two ? *b.columns.two : b.columns.all;
        // Dividing by the items first makes 1.00 mean linear. 1,000 files in 10 ms are 10 us each
        // and 10,000 files in 120 ms are 12 us each, which gives 1.20.
        return perItem(peer ? y.peer : y.ours, b.items) / perItem(peer ? x.peer : x.ours, a.items);
    };
    const GrowthPoint& small = points.front();
    const GrowthPoint& large = points.back();
    const GrowthPoint& next = points[points.size() - 2];
    // The two-core figures are used only if each point has them; `growth` reads the optional
    // without a test of its own.
    const bool two = std::all_of(points.begin(), points.end(), [](const GrowthPoint& p) { return p.columns.two; });
    const auto pair = [&](const GrowthPoint& a, const GrowthPoint& b, bool peer) {
        std::string text = formatted("%.2f", growth(a, b, peer, false));
        if (two) text += formatted(" / %.2f", growth(a, b, peer, true));
        return text;
    };
    // The verdict rests on the last step of ours alone, the worse of the two columns. The smallest
    // sizes are left out of it because fixed start-up cost makes their time per item high and
    // would hide growth. Up to 1.25 still counts as linear.
    double worst = growth(next, large, false, false);
    if (two) worst = std::max(worst, growth(next, large, false, true));
    const bool bytes = unit == "byte";
    std::string sizes;
    for (const GrowthPoint& p : points)
        sizes += (sizes.empty() ? "" : ", ") + (bytes ? sizeText(p.items) : withCommas(p.items));
    const auto each = [](double seconds) {
        return seconds < 1e-6 ? formatted("%.3f ns", seconds * 1e9) : formatted("%.2f us", seconds * 1e6);
    };
    const std::string perItemText = each(perItem(small.columns.all.ours, small.items)) + " to " +
                                    each(perItem(large.columns.all.ours, large.items)) + " a " + unit;
    std::printf("GROWTH %s | %s | %s | %s | %s | %s | %s | %s\n", field(function).c_str(), field(workload).c_str(),
                sizes.c_str(), perItemText.c_str(), pair(small, large, false).c_str(), pair(next, large, false).c_str(),
                pair(next, large, true).c_str(), worst <= 1.25 ? "linear" : "grows faster than linear");
    std::fflush(stdout);
}

std::vector<long long> fileCounts() {
    std::vector<long long> counts;
    for (const int n : {1000, 10000, 100000, 1000000})
        counts.push_back(scaled(n, 10));
    return counts;
}

std::vector<long long> fileSizes() {
    std::vector<long long> sizes;
    for (const long long n : {1LL << 20, 32LL << 20, 1LL << 30})
        sizes.push_back(std::max(64LL << 10, std::llround(static_cast<double>(n) * workloadScale())));
    return sizes;
}

std::string sizeText(long long bytes) {
    // Rounded to whole units, with the change at 1 MiB: 65,536 reads "64 KiB" and 1.5 MiB reads "2
    // MiB".
    if (bytes >= (1LL << 20)) return withCommas(std::llround(static_cast<double>(bytes) / (1 << 20))) + " MiB";
    return withCommas(std::llround(static_cast<double>(bytes) / 1024)) + " KiB";
}

// Goes through the sizes in the order given, builds the input of each once for all rows, lets each
// row measure itself on it and removes it again. Before a size is built, each row's time there is
// predicted from its last measured size, and rows that would take too long are reported as not
// measured. The growth lines come last, from the points that were measured.
void sweep(const std::vector<long long>& sizes, const std::function<std::string(long long size)>& describe,
           const std::string& kind, const std::string& unit, const std::function<void(long long size)>& make,
           const std::function<void()>& clear, const std::vector<SweepRow>& rows) {
    std::vector<std::vector<GrowthPoint>> points(rows.size());
    // A row's seconds a run at its last size, each run with its preparation.
    std::vector<double> withPreparation(rows.size(), 0);
    for (const long long size : sizes) {
        std::vector<std::string> skipped(rows.size());
        std::vector<bool> oursFits(rows.size(), false);
        bool any = false;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // There is nothing to predict from before a row's first measurement, so that one runs
            // regardless of cost.
            if (points[r].empty()) {
                any = true;
                continue;
            }
            const Columns& last = points[r].back().columns;
            double slower = std::max(last.all.ours, last.all.peer);
            if (last.two) slower = std::max({slower, last.two->ours, last.two->peer});
            // Predicts in proportion to the size: 7 s at 100,000 files gives 70 s at 1,000,000,
            // which is over the limit of 60 s. A skipped size adds no point, so a later one is
            // still predicted from the last that was measured.
            const double growth = static_cast<double>(size) / static_cast<double>(points[r].back().items);
            const double expected = std::max(slower, withPreparation[r]) * growth;
            // 60 seconds at scale 1 or more, less at smaller scales, but not under 5: scale 0.5
            // gives 30, scale 0.01 gives 5.
            const double limit = std::max(5.0, 60 * std::min(1.0, workloadScale()));
            // Judged on our time alone, without the peer or the preparation. Where the comparison
            // is skipped because of those, a row with an `alone` function can still run ours by
            // itself.
            oursFits[r] = std::max(last.all.ours, last.two ? last.two->ours : 0.0) * growth < limit;
            if (oursFits[r] && rows[r].alone) any = true;
            if (expected >= limit)
                skipped[r] = formatted("not measured: over %.0f s a run", limit) +
                             formatted(" (about %.0f s, from ", expected) +
                             secondsText(std::max(slower, withPreparation[r])) +
                             (withPreparation[r] > slower ? " a run with its preparation" : "") + " at " +
                             describe(points[r].back().items) + ")";
            else
                any = true;
        }
        // Building can take longer than measuring, so it is left out when no row will use the
        // input.
        if (any) {
            const auto started = std::chrono::steady_clock::now();
            make(size);
            std::printf("  (made %s in %.1f s)\n", describe(size).c_str(),
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        }
        // One round at the largest size (1,000,000 files, 1 GiB): a run there
        // takes long enough to stand alone.
        roundCap = size == sizes.back() && sizes.size() >= 3 ? 1 : 0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (skipped[r].empty()) {
                const auto started = std::chrono::steady_clock::now();
                points[r].push_back({size, rows[r].measure(size)});
                const Columns& c = points[r].back().columns;
                // The number of counted runs behind the time taken, over both columns. Warm-up
                // runs are not in the number but are in the time, which makes the prediction for
                // the next size a little higher.
                const int runs = rows[r].runsPerRound * (c.all.rounds + (c.two ? c.two->rounds : 0));
                const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                // Time a row reports as spent on other things is taken off, so that it does not
                // raise the estimate. The results are kept from going below 0 and from a division
                // by 0.
                const double others = rows[r].othersSeconds ? rows[r].othersSeconds() : 0.0;
                withPreparation[r] = std::max(0.0, took - others) / std::max(1, runs);
                std::printf("  (%s, %s%s against %s: %.1f s, %d runs)\n", rows[r].function.c_str(),
                            describe(size).c_str(), rows[r].workload.c_str(), rows[r].peerTool.c_str(), took, runs);
                std::fflush(stdout);
            } else {
                printNotMeasured(rows[r].function, describe(size) + rows[r].workload, rows[r].peerTool, skipped[r]);
                if (oursFits[r] && rows[r].alone) rows[r].alone(size);
            }
        }
        // The cap is global, so it is lifted again here; comparisons made after the sweep would
        // otherwise run a single round too.
        roundCap = 0;
        if (any) clear();
    }
    for (std::size_t r = 0; r < rows.size(); ++r)
        printGrowth(rows[r].function, kind + rows[r].workload + " (vs " + rows[r].peerTool + ")", unit, points[r]);
}

void printTimedResult(const std::string& function, const std::string& workload, const std::string& peerTool,
                      const Measured& m, double goal) {
    // Unlike printColumns this prints one column, and a ratio equal to the goal meets it.
    const double ratio = m.ours / m.peer;
    printResult({function, workload, milliseconds(m.ours), milliseconds(m.peer) + " (" + peerTool + ")",
                 ratioText(ratio), ratioGoal(ratio, goal),
                 mebibytes(m.oursPeakKilobytes) + " / " + mebibytes(m.peerPeakKilobytes)});
}

void buildSmallFileTree(const std::string& top, int folders, int perFolder) {
    std::filesystem::create_directories(top);
    // One shared block is the source of all the files. Sizes run from 1024 to 1024 + 3071 = 4095
    // bytes, so a write stays inside its 4096.
    const std::vector<char> content(4096, 'x');
    const int workers = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(workers));
    // One slot per worker, so the threads need no lock. An exception that left a thread would end
    // the program, so failures are kept as text and thrown after the joins.
    std::vector<std::string> failures(static_cast<std::size_t>(workers));
    for (int w = 0; w < workers; ++w) {
        pool.emplace_back([&, w] {
            // Worker w takes folders w, w + workers, w + 2 × workers and so on, so no folder has
            // two workers. A worker stops at its first failure; the others carry on with their
            // share.
            for (int f = w; f < folders && failures[w].empty(); f += workers) {
                const std::string folder = top + "/folder" + std::to_string(f);
                ::mkdir(folder.c_str(), 0755);
                for (int i = 0; i < perFolder; ++i) {
                    const std::string path = folder + "/file" + std::to_string(i) + ".txt";
                    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                    // The size depends on the two indexes alone, so each build gives the same
                    // tree: folder 1, file 0 has 1024 + 7919 % 3072 = 2799 bytes.
                    const size_t size = 1024 + static_cast<size_t>((f * 7919 + i * 104729) % 3072);
                    // A short write counts as a failure. It also catches a folder that could not
                    // be made, since the open in it then fails.
                    const bool written = fd >= 0 && ::write(fd, content.data(), size) == static_cast<ssize_t>(size);
                    if (fd >= 0) ::close(fd);
                    if (!written) {
                        failures[w] = "cannot write " + path;
                        break;
                    }
                }
            }
        });
    }
    for (auto& t : pool)
        t.join();
    for (const auto& failure : failures)
        if (!failure.empty()) throw std::runtime_error(failure);
}

std::string textBlock(std::size_t size, unsigned long long seed) {
    static const char* const words[] = {"archive", "folder", "the",   "of",  "plug-in",     "file",   "zip",   "value",
                                        "record",  "field",  "table", "and", "calculation", "script", "layout"};
    // The standard fixes this generator's sequence, so a seed and size give the same text on each
    // run and machine.
    std::mt19937_64 random(seed);
    std::string block;
    // The last round can pass `size` by a word, a separator and up to five digits with a
    // semicolon, which the spare 32 bytes take without a new allocation. The surplus is cut off at
    // the end.
    block.reserve(size + 32);
    while (block.size() < size) {
        // One draw decides everything for a word, through different bits of it. The divisor 15
        // must stay equal to the number of entries in `words`.
        const auto r = random();
        block += words[r % 15];
        block += (r >> 8) % 12 == 0 ? '\n' : ' ';
        if ((r >> 16) % 8 == 0) block += std::to_string((r >> 24) % 100000) + ";";
    }
    block.resize(size);
    return block;
}

std::string smallFileText(std::size_t index) {
    // The common text is made once and shared; each file is a slice of it. It has 2,000 records of
    // at least 9 bytes, so at least 18,000 bytes, more than the largest slice of 8,199, which
    // keeps the subtraction below from reaching 0 or wrapping.
    static const std::string records = [] {
        std::mt19937_64 random(5);
        std::string text;
        for (int i = 0; i < 2000; ++i)
            text += "record " + std::to_string(random() % 100000) + (i % 9 ? "; " : "\n");
        return text;
    }();
    // Seeded from the index, so a file's text depends on nothing but its number and can be made in
    // any order.
    std::mt19937_64 random(index * 2654435761u + 17);
    const std::size_t size = 200 + random() % 8000;
    return records.substr(random() % (records.size() - size), size);
}

// Makes `depth` nested folders named d, with a file of ten bytes beside each. It works from the
// descriptor of the current folder and not from a path, so the length limit on paths does not
// restrict the depth, and it holds few descriptors at a time.
void buildChain(const std::string& top, int depth) {
    std::filesystem::create_directories(top);
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < depth && fd >= 0; ++level) {
        const int file = ::openat(fd, "f.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool made = file >= 0 && ::write(file, "0123456789", 10) == 10 && ::mkdirat(fd, "d", 0755) == 0;
        if (file >= 0) ::close(file);
        // A failure in any step gives -1, which ends the loop and is reported after it. The
        // current folder is closed in either case, so no descriptor is lost.
        const int next = made ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(fd);
        fd = next;
    }
    if (fd < 0) throw std::runtime_error("cannot build the chain " + top);
    ::close(fd);
}

// Goes down to the deepest folder, counting levels, then climbs back through "..", removing at
// each level the file and then the emptied folder below. Like buildChain it avoids long paths. A
// chain that was only partly built is handled too, as the descent ends where the next d is
// missing.
void removeChain(const std::string& top) {
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int depth = 0;
    for (int next; fd >= 0 && (next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0; ++depth) {
        ::close(fd);
        fd = next;
    }
    // The folder can only be removed from its parent and once it is empty, hence the order: delete
    // the file, open the parent, close this folder, remove d. At depth 0 the descriptor is back at
    // `top`.
    for (; fd >= 0 && depth > 0; --depth) {
        ::unlinkat(fd, "f.txt", 0);
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = parent;
        if (fd < 0) break;
        ::unlinkat(fd, "d", AT_REMOVEDIR);
    }
    if (fd >= 0) ::close(fd);
    std::error_code ec;
    // Takes `top` itself and its own file, which the climb leaves. Errors go into `ec` and are
    // dropped, so a failed clean-up does not stop the benchmark.
    std::filesystem::remove_all(top, ec);
}

unsigned allowedCores() {
    // Asks for this process's affinity mask and not the machine's cores, so a run limited to some
    // cores reports those. The fallback may be 0 where the number is unknown.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return std::thread::hardware_concurrency();
    return static_cast<unsigned>(CPU_COUNT(&allowed));
}

const char* goalWord(bool met) { return met ? "met" : "NOT MET"; }

void printComparison(const char* what, const Pair& pair, double goal) {
    const double ratio = pair.ours / pair.peer;
    std::printf("  %-36s ours %9.1f ms, peer %9.1f ms: %.3fx  (goal <= %.2fx: %s)\n", what, pair.ours * 1e3,
                pair.peer * 1e3, ratio, goal, goalWord(ratio <= goal));
    printResult(
        {what, "-", milliseconds(pair.ours), milliseconds(pair.peer), ratioText(ratio), ratioGoal(ratio, goal), "-"});
}

// Text without a leading number reads as 0 and so gives 1, as does a negative number; the
// comparisons rely on at least one run.
int atLeastOne(const char* value) { return std::max(1, std::atoi(value)); }

// Returns nothing after printing the usage when an argument is unknown or lacks its value. A
// repeated option takes its last value.
std::optional<CommonOptions> readOptions(int argc, char** argv, int defaultRuns, const char* usage,
                                         const std::vector<ExtraOption>& extras) {
    CommonOptions options{temporaryFolder(), defaultRuns};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool valueFollows = i + 1 < argc;
        if (arg == "--work" && valueFollows) {
            options.workBase = argv[++i];
            continue;
        }
        if (arg == "--runs" && valueFollows) {
            options.runs = atLeastOne(argv[++i]);
            continue;
        }
        // An option that wants a value matches only if an argument follows, so a lone "--runs" at
        // the end falls through to here and ends in the usage text.
        const auto extra = std::find_if(extras.begin(), extras.end(), [&](const ExtraOption& option) {
            return arg == option.name && (!option.takesValue || valueFollows);
        });
        if (extra == extras.end()) {
            std::fprintf(stderr, "%s\n", usage);
            return std::nullopt;
        }
        // Options without a value are handed a null pointer, which their `take` has to expect.
        extra->take(extra->takesValue ? argv[++i] : nullptr);
    }
    return options;
}

std::optional<std::string> makeWorkFolder(const std::string& base, const std::string& name) {
    // mkdtemp fills in the six X in place and creates the folder, so runs side by side do not
    // share one. `base` must already exist.
    std::string pattern = base + "/tessaline-bench-" + name + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return std::nullopt;
    }
    return pattern;
}

std::vector<std::string> tessalineCommand(std::vector<std::string> words) {
    // The program and its bundle come before the caller's words, so a call ends up as program,
    // "--bundle", bundle, "call", function and then the arguments.
    words.insert(words.begin(), {TESSALINE_BENCH_PROGRAM, "--bundle", TESSALINE_BENCH_BUNDLE});
    return words;
}

std::vector<std::string> tessalineCall(const std::string& function, const std::vector<std::string>& args) {
    std::vector<std::string> words{"call", function};
    words.insert(words.end(), args.begin(), args.end());
    return tessalineCommand(std::move(words));
}

} // namespace bench
