// What the benchmark programs share (see BenchSupport.h). A child's run is
// timed from just before the fork to just after it is reaped, so every
// program, ours or the peer's, pays the same start-up and wait.
#include "BenchSupport.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace bench {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

namespace {

// In the child: set up its standard streams and folder, then become the program.
[[noreturn]] void becomeProgram(const std::vector<std::string>& argv, const ChildOptions& options, int pipeWrite) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 2);
    switch (options.output) {
    case Output::discarded:
        ::dup2(null, 1);
        break;
    case Output::toFile:
        ::dup2(::open(options.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        break;
    case Output::captured:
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
    const bool capturing = options.output == Output::captured;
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
    if (options.output == Output::toFile) {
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
    return {median(oursSeconds), median(peerSeconds)};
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
    std::fflush(stdout);
}

void printRatio(const char* what, double ratio, double goal) {
    std::printf("  %-44s %.2fx  (goal <= %.1fx: %s)\n", what, ratio, goal, goalWord(ratio <= goal));
}

int atLeastOne(const char* value) { return std::max(1, std::atoi(value)); }

std::optional<CommonOptions> readOptions(int argc, char** argv, int defaultRuns, const char* usage,
                                         const std::vector<ExtraOption>& extras) {
    const char* tmp = std::getenv("TMPDIR");
    CommonOptions options{tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", defaultRuns};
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
