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
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace bench {

namespace {

// $TMPDIR, or /tmp when it is unset or empty.
std::string temporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// In the child: set up its standard streams and folder, then become the program.
[[noreturn]] void becomeProgram(const std::vector<std::string>& argv, const ChildOptions& options, int pipeWrite) {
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
    if (!options.workingFolder.empty() && ::chdir(options.workingFolder.c_str()) != 0) ::_exit(126);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

} // namespace

ChildRun runChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    int pipeFds[2] = {-1, -1};
    const bool capturing = options.output == Output::Captured;
    if (capturing && ::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (capturing) ::close(pipeFds[0]);
        becomeProgram(argv, options, pipeFds[1]);
    }
    ChildRun run;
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
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKilobytes = usage.ru_maxrss;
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
    return argv[0] + " ... " + argv.back() + " failed with status " + std::to_string(status);
}

ChildRun timedRun(const std::vector<std::string>& argv, const ChildOptions& options) {
    ChildRun run = runChild(argv, options);
    if (run.status != 0) throw std::runtime_error(failureText(argv, run.status));
    return run;
}

double timedSeconds(const std::vector<std::string>& argv) { return timedRun(argv).seconds; }

Pair compare(int runs, const Side& ours, const Side& peer) {
    std::vector<double> oursSeconds, peerSeconds;
    for (int i = 0; i < runs; ++i) {
        const bool oursFirst = i % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            const bool oursNow = (k == 0) == oursFirst;
            const Side& side = oursNow ? ours : peer;
            side.clear();
            ::sync();
            (oursNow ? oursSeconds : peerSeconds).push_back(side.timedRun());
        }
    }
    return {*std::min_element(oursSeconds.begin(), oursSeconds.end()),
            *std::min_element(peerSeconds.begin(), peerSeconds.end())};
}

bool peaksApart() {
    static const bool installed = ::access("/usr/bin/time", X_OK) == 0;
    return installed;
}

ChildRun measuredRun(const std::vector<std::string>& argv, const ChildOptions& options) {
    if (!peaksApart()) return timedRun(argv, options);
    std::string report = temporaryFolder() + "/tessaline-bench-time-XXXXXX";
    const int reportFd = ::mkstemp(report.data());
    if (reportFd < 0) throw std::runtime_error("cannot make a file for /usr/bin/time's report");
    ::close(reportFd);
    std::vector<std::string> timed{"/usr/bin/time", "-f", "%M", "-o", report};
    timed.insert(timed.end(), argv.begin(), argv.end());
    ChildRun run = runChild(timed, options);
    std::ifstream in(report);
    long kilobytes = 0;
    // time writes "Command exited with non-zero status N" before the figure on a failure.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) kilobytes = std::stol(line);
    ::unlink(report.c_str());
    if (run.status != 0) throw std::runtime_error(failureText(argv, run.status));
    run.peakKilobytes = kilobytes;
    return run;
}

Measured compareMeasured(int runs, const Command& ours, const Command& peer, const ChildOptions& options,
                         bool syncFirst, bool warm) {
    Measured m{1e300, 1e300, 0, 0};
    const auto once = [&](bool oursNow, bool counted) {
        const Command& side = oursNow ? ours : peer;
        if (side.prepare) side.prepare();
        if (syncFirst) ::sync();
        const ChildRun run = measuredRun(side.argv, options);
        if (!counted) return;
        (oursNow ? m.ours : m.peer) = std::min(oursNow ? m.ours : m.peer, run.seconds);
        long& peak = oursNow ? m.oursPeakKilobytes : m.peerPeakKilobytes;
        peak = std::max(peak, run.peakKilobytes);
    };
    if (warm) {
        once(true, false);
        once(false, false);
    }
    for (int i = 0; i < runs; ++i) {
        const bool oursFirst = i % 2 == 0;
        once(oursFirst, true);
        once(!oursFirst, true);
    }
    return m;
}

double workloadScale() {
    const char* value = std::getenv("TESSALINE_BENCH_SCALE");
    const double scale = value != nullptr && *value != '\0' ? std::strtod(value, nullptr) : 1.0;
    return std::isfinite(scale) ? std::max(scale, 0.001) : 1.0;
}

int scaled(int n, int least) { return std::max(least, static_cast<int>(std::lround(n * workloadScale()))); }

std::string withCommas(long long n) {
    const std::string digits = std::to_string(n < 0 ? -n : n);
    std::string text = n < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

namespace {

std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A field of a RESULT line: no '|', no line feed.
std::string field(std::string text) {
    for (char& c : text)
        if (c == '|' || c == '\n' || c == '\r') c = c == '|' ? '/' : ' ';
    return text.empty() ? "-" : text;
}

} // namespace

std::string milliseconds(double seconds) { return formatted("%.1f ms", seconds * 1e3); }

std::string ratioText(double ratio) { return formatted("%.3f", ratio); }

std::string mebibytes(long kilobytes) { return formatted("%.1f MiB", static_cast<double>(kilobytes) / 1024.0); }

void printResult(const Result& r) {
    std::printf("RESULT %s | %s | %s | %s | %s | %s | %s\n", field(r.function).c_str(), field(r.workload).c_str(),
                field(r.ours).c_str(), field(r.peer).c_str(), field(r.ratio).c_str(), field(r.goal).c_str(),
                field(r.peak).c_str());
    std::fflush(stdout);
}

std::string ratioGoal(double ratio, double goal) { return formatted("<= %.2fx: ", goal) + goalWord(ratio <= goal); }

void printTimedResult(const std::string& function, const std::string& workload, const std::string& peerTool,
                      const Measured& m, double goal) {
    const double ratio = m.ours / m.peer;
    printResult({function, workload, milliseconds(m.ours), milliseconds(m.peer) + " (" + peerTool + ")",
                 ratioText(ratio), ratioGoal(ratio, goal),
                 mebibytes(m.oursPeakKilobytes) + " / " + mebibytes(m.peerPeakKilobytes)});
}

void buildSmallFileTree(const std::string& top, int folders, int perFolder) {
    std::filesystem::create_directories(top);
    std::vector<char> content(4096, 'x');
    for (int f = 0; f < folders; ++f) {
        const std::string folder = top + "/folder" + std::to_string(f);
        std::filesystem::create_directory(folder);
        for (int i = 0; i < perFolder; ++i) {
            const std::string path = folder + "/file" + std::to_string(i) + ".txt";
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const size_t size = 1024 + static_cast<size_t>((f * 7919 + i * 104729) % 3072);
            if (fd < 0 || ::write(fd, content.data(), size) != static_cast<ssize_t>(size))
                throw std::runtime_error("cannot write " + path);
            ::close(fd);
        }
    }
}

void buildChain(const std::string& top, int depth) {
    std::filesystem::create_directories(top);
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < depth && fd >= 0; ++level) {
        const int file = ::openat(fd, "f.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool made = file >= 0 && ::write(file, "0123456789", 10) == 10 && ::mkdirat(fd, "d", 0755) == 0;
        if (file >= 0) ::close(file);
        const int next = made ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(fd);
        fd = next;
    }
    if (fd < 0) throw std::runtime_error("cannot build the chain " + top);
    ::close(fd);
}

void removeChain(const std::string& top) {
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int depth = 0;
    for (int next; fd >= 0 && (next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0; ++depth) {
        ::close(fd);
        fd = next;
    }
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
    std::filesystem::remove_all(top, ec);
}

unsigned allowedCores() {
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

int atLeastOne(const char* value) { return std::max(1, std::atoi(value)); }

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
        const auto extra = std::find_if(extras.begin(), extras.end(), [&](const ExtraOption& option) {
            return arg == option.name && (!option.takesValue || valueFollows);
        });
        if (extra == extras.end()) {
            std::fprintf(stderr, "%s\n", usage);
            return std::nullopt;
        }
        extra->take(extra->takesValue ? argv[++i] : nullptr);
    }
    return options;
}

std::optional<std::string> makeWorkFolder(const std::string& base, const std::string& name) {
    std::string pattern = base + "/tessaline-bench-" + name + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return std::nullopt;
    }
    return pattern;
}

std::vector<std::string> tessalineCommand(std::vector<std::string> words) {
    words.insert(words.begin(), {TESSALINE_BENCH_PROGRAM, "--bundle", TESSALINE_BENCH_BUNDLE});
    return words;
}

std::vector<std::string> tessalineCall(const std::string& function, const std::vector<std::string>& args) {
    std::vector<std::string> words{"call", function};
    words.insert(words.end(), args.begin(), args.end());
    return tessalineCommand(std::move(words));
}

} // namespace bench
