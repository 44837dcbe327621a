// Benchmarks of the information functions, run on demand:
//   ZORV_GetFolderSize on 100,000 files in 1,000 folders (warm) against du -sb,
//   with its peak memory for 100,000 and 1,000,000 entries;
//   ZORV_GetFolderSize on a chain of folders 500 and 2,000 deep against du -sb,
//   and its time per level at both depths (linear in depth: the same);
//   ZORV_GetFiles and ZORV_GetNumFiles on a folder of 100,000 entries against
//   ls -U -1 -a, with the status calls each costs per entry (through strace);
//   the peak memory of ZORV_GetFiles on a folder of 1,000,000 names, against the
//   size of its answer.
// Every peer is measured in the same run, on the same trees, and every ratio is
// ours divided by the peer's (lower is better).
//
// bench_info [--work DIR] [--runs N] [--no-million]
// The trees are built under DIR (default: $TMPDIR or /tmp) and removed at the end.
#include "BenchSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The median of `runs` timed runs after two untimed ones that warm the caches.
// Standard output goes to a file, so that the output costs the same for every
// program.
bench::ChildRun measure(const std::vector<std::string>& argv, const std::string& outFile, int runs) {
    const bench::ChildOptions toFile{bench::Output::toFile, outFile, {}};
    bench::runChild(argv, toFile);
    bench::runChild(argv, toFile);
    std::vector<bench::ChildRun> all;
    for (int i = 0; i < runs; ++i)
        all.push_back(bench::runChild(argv, toFile));
    std::sort(all.begin(), all.end(),
              [](const bench::ChildRun& a, const bench::ChildRun& b) { return a.seconds < b.seconds; });
    bench::ChildRun median = all[all.size() / 2];
    for (const bench::ChildRun& r : all)
        median.peakKilobytes = std::max(median.peakKilobytes, r.peakKilobytes);
    if (median.status != 0) throw std::runtime_error(bench::failureText(argv, median.status));
    return median;
}

void makeSizedFile(const std::string& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    // Sparse: the size counts, the disk is not filled.
    if (size > 0 && ::ftruncate(fd, size) != 0) throw std::runtime_error("cannot size " + path);
    ::close(fd);
}

// folders × filesPerFolder files, each folder one level below the top.
void buildTree(const std::string& top, int folders, int filesPerFolder) {
    fs::create_directories(top);
    const unsigned workers = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w) {
        pool.emplace_back([=] {
            for (int f = static_cast<int>(w); f < folders; f += static_cast<int>(workers)) {
                const std::string folder = top + "/folder" + std::to_string(f);
                ::mkdir(folder.c_str(), 0755);
                for (int i = 0; i < filesPerFolder; ++i)
                    makeSizedFile(folder + "/file" + std::to_string(i) + ".dat", 1 + (f * 7919 + i * 104729) % 65536);
            }
        });
    }
    for (auto& t : pool) t.join();
}

// Status calls (the stat family) of one run, counted by strace across all threads.
long statCalls(const std::vector<std::string>& argv, const std::string& work) {
    const std::string log = work + "/strace.log";
    std::vector<std::string> traced{"strace", "-f", "-qq", "-e", "trace=%%stat", "-o", log};
    traced.insert(traced.end(), argv.begin(), argv.end());
    bench::runChild(traced, {bench::Output::toFile, work + "/strace.out", {}});
    std::ifstream in(log);
    long lines = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find("stat") != std::string::npos && line.find("resumed>") == std::string::npos) ++lines;
    return lines;
}

// A chain `depth` folders deep below `top`, each level holding a file of 10
// bytes beside the next folder. Built and removed through descriptors: a deep
// chain's paths may pass the longest path the system takes.
void buildChain(const std::string& top, int depth) {
    fs::create_directories(top);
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
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = parent;
        if (fd < 0) break;
        ::unlinkat(fd, "d", AT_REMOVEDIR);
        ::unlinkat(fd, "f.txt", 0);
    }
    if (fd >= 0) ::close(fd);
    std::error_code ec;
    fs::remove_all(top, ec);
}

// `count` empty files, file0.dat and on, in one folder.
void buildFlatFolder(const std::string& folder, int count) {
    fs::create_directories(folder);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + folder);
    for (int i = 0; i < count; ++i) {
        const int file = ::openat(fd, ("file" + std::to_string(i) + ".dat").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (file < 0) throw std::runtime_error("cannot create a file in " + folder);
        ::close(file);
    }
    ::close(fd);
}

// The peak resident memory of one run, in KiB, as /usr/bin/time measures it:
// a child started from this benchmark inherits the benchmark's own peak in its
// figures, one started by time does not. Nothing when time is not installed.
std::optional<long> peakKilobytesOf(const std::vector<std::string>& argv, const std::string& outFile,
                                    const std::string& work) {
    if (::access("/usr/bin/time", X_OK) != 0) return std::nullopt;
    const std::string report = work + "/time.txt";
    std::vector<std::string> timed{"/usr/bin/time", "-f", "%M", "-o", report};
    timed.insert(timed.end(), argv.begin(), argv.end());
    const bench::ChildRun run = bench::runChild(timed, {bench::Output::toFile, outFile, {}});
    if (run.status != 0) throw std::runtime_error(bench::failureText(argv, run.status));
    std::ifstream in(report);
    long kilobytes = 0;
    in >> kilobytes;
    return kilobytes;
}

bool haveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

uint64_t ownSize(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return static_cast<uint64_t>(st.st_size);
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

} // namespace

int main(int argc, char** argv) {
    bool million = true;
    const auto options = bench::readOptions(argc, argv, 15, "usage: bench_info [--work DIR] [--runs N] [--no-million]",
                                            {{"--no-million", false, [&](const char*) { million = false; }}});
    if (!options) return 2;
    const int runs = options->runs;
    const auto madeWork = bench::makeWorkFolder(options->workBase, "info");
    if (!madeWork) return 1;
    const std::string& work = *madeWork;
    const auto call = [](const char* function, const std::string& path) {
        return bench::tessalineCall(function, {path});
    };
    int exitCode = 0;
    try {
        std::printf("Tessaline information benchmarks: %u cores, median of %d warm runs\n", bench::allowedCores(),
                    runs);
        const std::string out = work + "/out.txt";

        // Folder size.
        const std::string tree = work + "/tree-100k";
        buildTree(tree, 1000, 100);
        const bench::ChildRun ours = measure(call("ZORV_GetFolderSize", tree), out, runs);
        const bench::ChildRun du = measure({"du", "-sb", tree}, out, runs);
        const uint64_t duSum = std::stoull(du.out);
        std::printf("\nZORV_GetFolderSize, 100,000 files in 1,000 folders\n");
        std::printf("  tessaline %.1f ms, du -sb %.1f ms\n", ours.seconds * 1e3, du.seconds * 1e3);
        std::printf("  sum %s bytes; du -sb less the top folder's own size: %llu (%s)\n", trimmed(ours.out).c_str(),
                    static_cast<unsigned long long>(duSum - ownSize(tree)),
                    std::stoull(ours.out) == duSum - ownSize(tree) ? "same" : "DIFFERENT");
        bench::printRatio("time against du -sb", ours.seconds / du.seconds, 0.7);
        // Through /usr/bin/time where it is installed: the figure of a child of
        // this benchmark may be this benchmark's own peak.
        const auto peakOf = [&](const std::vector<std::string>& command, const bench::ChildRun& timed) {
            return peakKilobytesOf(command, out, work).value_or(timed.peakKilobytes);
        };
        std::printf("  peak memory, 100,000 entries: %ld KiB (du -sb: %ld KiB)\n",
                    peakOf(call("ZORV_GetFolderSize", tree), ours), peakOf({"du", "-sb", tree}, du));
        if (million) {
            const std::string big = work + "/tree-1m";
            buildTree(big, 1000, 1000);
            const bench::ChildRun bigRun = measure(call("ZORV_GetFolderSize", big), out, std::min(runs, 3));
            const bench::ChildRun bigDu = measure({"du", "-sb", big}, out, std::min(runs, 3));
            std::printf("  peak memory, 1,000,000 entries: %ld KiB (du -sb: %ld KiB); %.0f ms against %.0f ms\n",
                        peakOf(call("ZORV_GetFolderSize", big), bigRun), peakOf({"du", "-sb", big}, bigDu),
                        bigRun.seconds * 1e3, bigDu.seconds * 1e3);
            fs::remove_all(big);
        }

        // Folder size of deep chains: the time of starting the host (the call on a
        // folder of one file) is taken off before the time per level is figured.
        const std::string oneFile = work + "/one-file";
        fs::create_directories(oneFile);
        makeSizedFile(oneFile + "/one.txt", 10);
        const double start = measure(call("ZORV_GetFolderSize", oneFile), out, runs).seconds;
        std::printf("\nZORV_GetFolderSize, a chain of folders, each holding one file of 10 bytes\n");
        for (const int depth : {500, 2000}) {
            const std::string chain = work + "/chain-" + std::to_string(depth);
            buildChain(chain, depth);
            const bench::ChildRun chainOurs = measure(call("ZORV_GetFolderSize", chain), out, runs);
            const bench::ChildRun chainDu = measure({"du", "-sb", chain}, out, runs);
            std::printf("  depth %d: tessaline %.1f ms, du -sb %.1f ms; %.2f us a level, host start %.1f ms taken off\n",
                        depth, chainOurs.seconds * 1e3, chainDu.seconds * 1e3,
                        (chainOurs.seconds - start) * 1e6 / depth, start * 1e3);
            const std::string what = "time against du -sb, depth " + std::to_string(depth);
            bench::printRatio(what.c_str(), chainOurs.seconds / chainDu.seconds, 1.0);
            removeChain(chain);
        }

        // Listings.
        const std::string flat = work + "/flat-100k";
        buildTree(flat, 1, 100000);
        const std::string folder = flat + "/folder0";
        const bench::ChildRun files = measure(call("ZORV_GetFiles", folder), out, runs);
        const bench::ChildRun count = measure(call("ZORV_GetNumFiles", folder), out, runs);
        const bench::ChildRun ls = measure({"ls", "-U", "-1", "-a", folder}, out, runs);
        std::printf("\nListings of a folder of 100,000 entries\n");
        std::printf("  ZORV_GetFiles %.1f ms, ZORV_GetNumFiles %.1f ms (answered %s), ls -U -1 -a %.1f ms\n",
                    files.seconds * 1e3, count.seconds * 1e3, trimmed(count.out).c_str(), ls.seconds * 1e3);
        bench::printRatio("ZORV_GetFiles against ls -U -1 -a", files.seconds / ls.seconds, 1.2);
        bench::printRatio("ZORV_GetNumFiles against ls -U -1 -a", count.seconds / ls.seconds, 1.2);

        if (million) {
            const std::string names = work + "/flat-1m";
            buildFlatFolder(names, 1000000);
            const std::string listed = work + "/names.txt";
            const bench::ChildRun big = measure(call("ZORV_GetFiles", names), listed, std::min(runs, 3));
            const double answerBytes = double(fs::file_size(listed)) - 1; // the program's line feed is no part
            std::printf("\nZORV_GetFiles, a folder of 1,000,000 names: %.0f ms, an answer of %.0f bytes\n",
                        big.seconds * 1e3, answerBytes);
            const auto peak = peakKilobytesOf(call("ZORV_GetFiles", names), listed, work);
            const auto hostAlone = peakKilobytesOf(call("ZORV_GetFiles", oneFile), out, work);
            if (peak && hostAlone) {
                std::printf("  peak memory %ld KiB (%ld KiB for a folder of one name)\n", *peak, *hostAlone);
                bench::printRatio("peak memory against the answer", double(*peak) * 1024.0 / answerBytes, 2.5);
            } else {
                std::printf("  /usr/bin/time is not installed: peak memory not measured\n");
            }
            fs::remove_all(names);
        }

        if (haveStrace()) {
            // The calls of starting the host and loading the plug-in are the same for
            // an empty folder; what is left is the cost of the entries.
            const std::string empty = work + "/empty";
            fs::create_directories(empty);
            const std::string links = work + "/links-10k";
            fs::create_directories(links);
            for (int i = 0; i < 10000; ++i)
                fs::create_symlink(folder + "/file" + std::to_string(i) + ".dat", links + "/link" + std::to_string(i));
            const auto perEntry = [&](const char* function, const std::string& path, double entries) {
                return double(statCalls(call(function, path), work) - statCalls(call(function, empty), work)) / entries;
            };
            std::printf("\nStatus calls per entry (stat, lstat, fstatat, statx; strace -f, less those of an empty folder)\n");
            std::printf("  ZORV_GetFiles, 100,000 plain files:   %.3f\n", perEntry("ZORV_GetFiles", folder, 100000));
            std::printf("  ZORV_GetNumFiles, 100,000 plain files: %.3f\n", perEntry("ZORV_GetNumFiles", folder, 100000));
            std::printf("  ZORV_GetFiles, 10,000 links:          %.3f\n", perEntry("ZORV_GetFiles", links, 10000));
            std::printf("  ZORV_GetFolderSize, 101,000 items:     %.3f\n",
                        double(statCalls(call("ZORV_GetFolderSize", tree), work) -
                               statCalls(call("ZORV_GetFolderSize", tree + "/folder0"), work)) /
                            (101000.0 - 100.0));
        } else {
            std::printf("\nstrace is not installed: status calls per entry not counted\n");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_info: %s\n", e.what());
        exitCode = 1;
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return exitCode;
}
