// Benchmarks of the information functions, run on demand. Every workload is
// scaled by TESSALINE_BENCH_SCALE (1 unless set; the sizes below are at 1):
//   ZORV_GetFolderSize on 1,000 to 1,000,000 files, 100 to a folder, against
//   du -sb (goal: at most 0.7 x), with both peaks of memory;
//   ZORV_GetFolderSize on a chain of folders 500 and 2,000 deep against du -sb
//   (1.0 x: the walk is linear in depth), with its time per level;
//   the size walks on every core and pinned to cores 0 and 1 (both sides),
//   each with a line of how its cost grows;
//   ZORV_GetFiles and ZORV_GetNumFiles on a folder of 100,000 entries against
//   ls -U -1 -a (1.2 x), with the status calls each costs per entry (through
//   strace, where installed);
//   ZORV_GetFiles on a folder of 1,000,000 names against ls -U -1 -a, and its
//   peak memory against the size of its answer (at most 2.5 x).
// Every peer is measured in the same run, on the same warm trees (one untimed
// run of each first), ours and the peer's runs alternating; every figure is
// the fastest run, every ratio ours over the peer's (lower is better), and
// every figure is printed as a RESULT line (see BenchSupport.h).
//
// bench_info [--work DIR] [--runs N]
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

// Warm alternating runs of ours and the peer's, standard output to `outFile`
// so that the output costs the same for every program.
bench::Measured compareWarm(int runs, const std::vector<std::string>& ours, const std::vector<std::string>& peer,
                            const std::string& outFile) {
    return bench::compareMeasured(runs, {ours, {}}, {peer, {}}, {bench::Output::ToFile, outFile, {}}, false, true);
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
    for (auto& t : pool)
        t.join();
}

// Status calls (the stat family) of one run, counted by strace across all threads.
long statCalls(const std::vector<std::string>& argv, const std::string& work) {
    const std::string log = work + "/strace.log";
    std::vector<std::string> traced{"strace", "-f", "-qq", "-e", "trace=%%stat", "-o", log};
    traced.insert(traced.end(), argv.begin(), argv.end());
    bench::runChild(traced, {bench::Output::ToFile, work + "/strace.out", {}});
    std::ifstream in(log);
    long lines = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find("stat") != std::string::npos && line.find("resumed>") == std::string::npos) ++lines;
    return lines;
}

// `count` empty files, file0.dat and on, in one folder.
void buildFlatFolder(const std::string& folder, int count) {
    fs::create_directories(folder);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + folder);
    for (int i = 0; i < count; ++i) {
        const int file =
            ::openat(fd, ("file" + std::to_string(i) + ".dat").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (file < 0) throw std::runtime_error("cannot create a file in " + folder);
        ::close(file);
    }
    ::close(fd);
}

bool haveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

uint64_t ownSize(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return static_cast<uint64_t>(st.st_size);
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

} // namespace

int main(int argc, char** argv) {
    const auto options = bench::readOptions(argc, argv, 3, "usage: bench_info [--work DIR] [--runs N]");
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
        std::printf("Tessaline information benchmarks: %u cores, scale %g, fastest of %d warm runs\n",
                    bench::allowedCores(), bench::workloadScale(), runs);
        const std::string out = work + "/out.txt";
        const bench::ChildOptions captured{bench::Output::Captured, {}, {}};

        // Folder size at each count, on every core and on 2.
        const std::string tree = work + "/tree";
        const bench::ChildOptions toOut{bench::Output::ToFile, out, {}};
        const auto warmColumns = [&](const std::vector<std::string>& ours, const std::vector<std::string>& peer) {
            return bench::compareColumns(runs, bench::onAnyCores({ours, {}}), bench::onAnyCores({peer, {}}), toOut,
                                         false, true);
        };
        const auto inFolders = [](long long count) {
            const long long folders = std::max(1LL, count / 100);
            return bench::withCommas(count) + " files in " + bench::withCommas(folders) +
                   (folders == 1 ? " folder" : " folders");
        };
        // No rate of this machine bounds a walk: it is the file system's calls.
        const bench::Bound fileSystemBound{"none measured: the file system's calls", {}};
        bench::sweep(
            bench::fileCounts(), inFolders, "files", "file",
            [&](long long count) {
                buildTree(tree, static_cast<int>(std::max(1LL, count / 100)), static_cast<int>(std::min(count, 100LL)));
            },
            [&] { fs::remove_all(tree); },
            {{"ZORV_GetFolderSize", "", "du -sb", [&](long long count) {
                  const bench::Columns size = warmColumns(call("ZORV_GetFolderSize", tree), {"du", "-sb", tree});
                  const std::string oursSum = trimmed(bench::timedRun(call("ZORV_GetFolderSize", tree), captured).out);
                  const uint64_t duSum =
                      std::stoull(bench::timedRun({"du", "-sb", tree}, captured).out) - ownSize(tree);
                  const bool same = std::stoull(oursSum) == duSum;
                  std::printf("ZORV_GetFolderSize, %lld files: sum %s bytes; du -sb less the top folder's own size: "
                              "%llu (%s)\n",
                              count, oursSum.c_str(), static_cast<unsigned long long>(duSum),
                              same ? "same" : "DIFFERENT");
                  bench::printColumns("ZORV_GetFolderSize", inFolders(count) + (same ? "" : " (sums DIFFER from du)"),
                                      "du -sb", size, {0.7}, &fileSystemBound);
                  return size;
              }}});
        // The tree of the status-call count below.
        const int folders = bench::scaled(1000);
        buildTree(tree, folders, 100);

        // Folder size of deep chains: the time of starting the host (the call on a
        // folder of one file) is taken off before the time per level is figured.
        const std::string oneFile = work + "/one-file";
        fs::create_directories(oneFile);
        makeSizedFile(oneFile + "/one.txt", 10);
        const bench::Measured start =
            compareWarm(runs, call("ZORV_GetFolderSize", oneFile), {"du", "-sb", oneFile}, out);
        std::vector<bench::GrowthPoint> levels;
        for (const int depth : {bench::scaled(500), bench::scaled(2000)}) {
            const std::string chain = work + "/chain-" + std::to_string(depth);
            bench::buildChain(chain, depth);
            const bench::Columns deep = warmColumns(call("ZORV_GetFolderSize", chain), {"du", "-sb", chain});
            std::printf("ZORV_GetFolderSize, a chain %d deep: %.2f us a level, host start %.1f ms taken off\n", depth,
                        (deep.all.ours - start.ours) * 1e6 / depth, start.ours * 1e3);
            bench::printColumns("ZORV_GetFolderSize",
                                "a chain " + bench::withCommas(depth) + " deep, a file of 10 bytes a level", "du -sb",
                                deep, {1.0}, &fileSystemBound);
            levels.push_back({depth, deep});
            bench::removeChain(chain);
        }
        bench::printGrowth("ZORV_GetFolderSize", "a chain of folders (vs du -sb)", "level", levels);

        // Listings.
        const int entries = bench::scaled(100000);
        const std::string flat = work + "/flat";
        buildTree(flat, 1, entries);
        const std::string folder = flat + "/folder0";
        const std::vector<std::string> ls{"ls", "-U", "-1", "-a", folder};
        const std::string listing = "a folder of " + bench::withCommas(entries) + " files";
        bench::printTimedResult("ZORV_GetFiles", listing, "ls -U -1 -a",
                                compareWarm(runs, call("ZORV_GetFiles", folder), ls, out), 1.2);
        bench::printTimedResult("ZORV_GetNumFiles", listing, "ls -U -1 -a",
                                compareWarm(runs, call("ZORV_GetNumFiles", folder), ls, out), 1.2);

        {
            const int count = bench::scaled(1000000);
            const std::string names = work + "/names";
            buildFlatFolder(names, count);
            const std::string listed = work + "/names.txt";
            const bench::Measured big =
                compareWarm(runs, call("ZORV_GetFiles", names), {"ls", "-U", "-1", "-a", names}, out);
            bench::timedRun(call("ZORV_GetFiles", names), {bench::Output::ToFile, listed, {}});
            const double answerBytes = double(fs::file_size(listed)) - 1; // the program's line feed is no part
            const double peakOverAnswer = double(big.oursPeakKilobytes) * 1024.0 / answerBytes;
            std::printf("ZORV_GetFiles, %d names: an answer of %.0f bytes, peak %.2f x the answer\n", count,
                        answerBytes, peakOverAnswer);
            char goal[96];
            std::snprintf(
                goal, sizeof goal, "peak <= 2.5 x the answer (%.1f MB): %.2f x, %s", answerBytes / 1e6, peakOverAnswer,
                bench::peaksApart() ? bench::goalWord(peakOverAnswer <= 2.5) : "not measured (no /usr/bin/time)");
            bench::printResult(
                {"ZORV_GetFiles", "a folder of " + bench::withCommas(count) + " names", bench::milliseconds(big.ours),
                 bench::milliseconds(big.peer) + " (ls -U -1 -a)", bench::ratioText(big.ours / big.peer), goal,
                 bench::mebibytes(big.oursPeakKilobytes) + " / " + bench::mebibytes(big.peerPeakKilobytes)});
            fs::remove_all(names);
        }

        if (haveStrace()) {
            // The calls of starting the host and loading the plug-in are the same for
            // an empty folder; what is left is the cost of the entries.
            const std::string empty = work + "/empty";
            fs::create_directories(empty);
            const int linkCount = std::min(entries, 10000);
            const std::string links = work + "/links";
            fs::create_directories(links);
            for (int i = 0; i < linkCount; ++i)
                fs::create_symlink(folder + "/file" + std::to_string(i) + ".dat", links + "/link" + std::to_string(i));
            const auto perEntry = [&](const char* function, const std::string& path, double n) {
                return double(statCalls(call(function, path), work) - statCalls(call(function, empty), work)) / n;
            };
            std::printf(
                "Status calls per entry (stat, lstat, fstatat, statx; strace -f, less those of an empty folder)\n");
            std::printf("  ZORV_GetFiles, %d plain files:   %.3f\n", entries,
                        perEntry("ZORV_GetFiles", folder, entries));
            std::printf("  ZORV_GetNumFiles, %d plain files: %.3f\n", entries,
                        perEntry("ZORV_GetNumFiles", folder, entries));
            std::printf("  ZORV_GetFiles, %d links:          %.3f\n", linkCount,
                        perEntry("ZORV_GetFiles", links, linkCount));
            std::printf("  ZORV_GetFolderSize, %d items:     %.3f\n", folders * 101,
                        double(statCalls(call("ZORV_GetFolderSize", tree), work) -
                               statCalls(call("ZORV_GetFolderSize", tree + "/folder0"), work)) /
                            (folders * 101.0 - 100.0));
        } else {
            std::printf("strace is not installed: status calls per entry not counted\n");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_info: %s\n", e.what());
        exitCode = 1;
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return exitCode;
}
