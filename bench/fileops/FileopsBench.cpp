// Benchmarks of the file and folder operations, run on demand. Every workload
// is scaled by TESSALINE_BENCH_SCALE (1 unless set; the sizes below are at 1):
//   ZORV_FileCopy of a 1 GiB file against cp (goal: at most 1.05 x),
//   ZORV_FolderCopy of trees of 1,000 to 1,000,000 small files (1,000 to a
//   folder) against cp -a (0.5 x), and ZORV_FolderDelete of them against
//   rm -rf (0.6 x), on every core and pinned to cores 0 and 1 (both sides), a
//   count left out where a run would take over a minute, with a line of how
//   their cost grows (each copy a run makes is the tree a deletion run
//   removes: the tree is made once a count, and nothing is copied or removed
//   untimed),
//   ZORV_FolderMove of a tree of 20,000 small files to another file system (a
//   tmpfs: /dev/shm) and from it back to the work folder, against mv (1.5 x:
//   the move makes the copy durable, one syncfs of the target file system,
//   before it removes the source; mv does not),
//   ZORV_FolderMove of a chain of folders 500 deep to /dev/shm against mv, with
//   its peak memory (goal: at most 8 MiB).
// Each run times one whole program (tessaline call ... or the peer tool); ours
// and the peer's runs alternate, the targets are put back or removed and the
// disk synced between runs (untimed), and every figure is the fastest of the
// runs (lower ratios are better). Every figure is printed as a RESULT line
// (see BenchSupport.h).
//
// bench_fileops [--work DIR] [--runs N]
// Everything is made under DIR (default: $TMPDIR or /tmp) and removed at the end.
#include "BenchSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// `runs` alternating runs of ours and the peer's, each after `prepare` (untimed).
bench::Measured compare(int runs, const std::function<void()>& prepare, const std::vector<std::string>& ours,
                        const std::vector<std::string>& peer) {
    return bench::compareMeasured(runs, {ours, prepare}, {peer, prepare});
}

void writeBigFile(const std::string& path, size_t bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    std::vector<char> block(1 << 20);
    uint64_t x = 88172645463325252ull;
    for (size_t done = 0; done < bytes; done += block.size()) {
        for (size_t i = 0; i < block.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::copy_n(reinterpret_cast<const char*>(&x), 8, block.data() + i);
        }
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
            throw std::runtime_error("cannot write " + path);
    }
    ::close(fd);
}

unsigned long long deviceOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_dev;
}

void removeIfThere(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// A tree's copies and deletions measured together, so that no tree is copied
// or removed untimed: each round copies the tree twice (ours into `oursOut`,
// cp -a into `peerOut`, which goes first alternating), then deletes the two
// copies (ours one, rm -rf the other, the copy each deletes and which goes
// first alternating), the disk synced before each run. As many rounds as
// compareMeasured takes, on every core and pinned to cores 0 and 1.
struct CopiesAndDeletions {
    bench::Columns copies;
    bench::Columns deletions;
    double deletionSeconds = 0; // the time the deletions took, their syncs with them
};

// A large tree removed by ours, which deletes on several threads; what it
// leaves (should it fail) by this program.
void removeTree(const std::string& path) {
    if (fs::exists(path)) bench::runChild(bench::tessalineCall("ZORV_FolderDelete", {path}));
    removeIfThere(path);
}

// Without `timeDeletions` (a count the deletion row leaves out), each copy is
// removed untimed as soon as it is made, by ours on every core.
CopiesAndDeletions copyAndDelete(int runs, const std::string& tree, const std::string& oursOut,
                                 const std::string& peerOut, bool timeDeletions) {
    const std::string name = fs::path(tree).filename().string();
    const std::string oursCopy = oursOut + "/" + name;
    const std::string peerCopy = peerOut + "/" + name;
    double deletionSeconds = 0;
    const auto column = [&](bool twoCores, bench::Measured& copies, bench::Measured& deletions) {
        bench::ChildOptions options;
        options.twoCores = twoCores;
        copies = deletions = bench::Measured{1e300, 1e300, 0, 0, 0};
        const auto once = [&](bench::Measured& m, bool ours, const std::vector<std::string>& argv) {
            ::sync();
            const bench::ChildRun run = bench::measuredRun(argv, options);
            (ours ? m.ours : m.peer) = std::min(ours ? m.ours : m.peer, run.seconds);
            long& peak = ours ? m.oursPeakKilobytes : m.peerPeakKilobytes;
            peak = std::max(peak, run.peakKilobytes);
        };
        removeIfThere(oursCopy);
        removeIfThere(peerCopy);
        const auto started = std::chrono::steady_clock::now();
        const int rounds = bench::cappedRuns(runs);
        for (int i = 0; i < rounds; ++i) {
            if (i > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >=
                             30 * std::min(1.0, bench::workloadScale()))
                break;
            const bool oursFirst = i % 2 == 0;
            for (const bool ours : {oursFirst, !oursFirst}) {
                if (ours)
                    once(copies, true, bench::tessalineCall("ZORV_FolderCopy", {tree, oursOut}));
                else
                    once(copies, false, {"cp", "-a", tree, peerCopy});
                // Without timed deletions a copy goes at once, before its pages are written out.
                if (!timeDeletions) removeTree(ours ? oursCopy : peerCopy);
            }
            if (timeDeletions) {
                // Ours deletes its own copy in even rounds, cp's in odd ones.
                const auto deleting = std::chrono::steady_clock::now();
                const std::string& oursDoomed = oursFirst ? oursCopy : peerCopy;
                const std::string& peerDoomed = oursFirst ? peerCopy : oursCopy;
                for (const bool ours : {!oursFirst, oursFirst}) {
                    if (ours)
                        once(deletions, true, bench::tessalineCall("ZORV_FolderDelete", {oursDoomed}));
                    else
                        once(deletions, false, {"rm", "-rf", peerDoomed});
                }
                deletionSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - deleting).count();
            }
            ++copies.rounds;
            ++deletions.rounds;
        }
    };
    CopiesAndDeletions both;
    column(false, both.copies.all, both.deletions.all);
    if (bench::twoCoreColumn()) {
        both.copies.two.emplace();
        both.deletions.two.emplace();
        column(true, *both.copies.two, *both.deletions.two);
    }
    both.deletionSeconds = deletionSeconds;
    return both;
}

} // namespace

int main(int argc, char** argv) {
    const auto options = bench::readOptions(argc, argv, 3, "usage: bench_fileops [--work DIR] [--runs N]");
    if (!options) return 2;
    const int runs = options->runs;
    const auto madeWork = bench::makeWorkFolder(options->workBase, "fileops");
    if (!madeWork) return 1;
    const std::string& work = *madeWork;
    std::string otherWork;
    int exitCode = 0;
    try {
        std::printf("Tessaline file-operation benchmarks in %s: %u cores, scale %g, fastest of %d runs each\n",
                    work.c_str(), bench::allowedCores(), bench::workloadScale(), runs);

        const int mebibytes = bench::scaled(1024);
        const std::string big = work + "/big.bin";
        const std::string bigOut = work + "/out";
        fs::create_directory(bigOut);
        writeBigFile(big, size_t(mebibytes) << 20);
        const bench::Measured fileCopy =
            compare(runs, [&] { removeIfThere(bigOut + "/big.bin"); },
                    bench::tessalineCall("ZORV_FileCopy", {big, bigOut}), {"cp", big, bigOut + "/big.bin"});
        bench::printTimedResult("ZORV_FileCopy", "one file of " + bench::withCommas(mebibytes) + " MiB", "cp", fileCopy,
                                1.05);
        removeIfThere(big);
        removeIfThere(bigOut);

        // Copies and deletions of small files at each count, on every core and on 2.
        const std::string tree = work + "/tree";
        const std::string treeOut = work + "/copies";
        const std::string doomed = treeOut + "/tree";
        const auto inFolders = [](long long count) {
            const long long folders = std::max(1LL, count / 1000);
            return bench::withCommas(count) + " small files in " + bench::withCommas(folders) +
                   (folders == 1 ? " folder" : " folders");
        };
        // No rate of this machine bounds these: they are the file system's calls.
        const bench::Bound fileSystemBound{"none measured: the file system's calls", {}};
        const auto both = [&](const std::function<void()>& prepare, const std::vector<std::string>& ours,
                              const std::vector<std::string>& peer) {
            return bench::compareColumns(runs, bench::onAnyCores({ours, prepare}), bench::onAnyCores({peer, prepare}));
        };
        // The copy row measures the deletions of its copies too (copyAndDelete);
        // the deletion row prints them, or measures on fresh copies of its own
        // at a count the copy row left out.
        const std::string peerOut = work + "/peer-copies";
        std::optional<std::pair<long long, bench::Columns>> deletions;
        double deletionSeconds = 0;
        bench::sweep(
            bench::fileCounts(), inFolders, "small files", "file",
            [&](long long count) {
                const int folders = static_cast<int>(std::max(1LL, count / 1000));
                bench::buildSmallFileTree(tree, folders, static_cast<int>(std::min(count, 1000LL)));
                fs::create_directory(treeOut);
                fs::create_directory(peerOut);
                ::sync();
            },
            [&] {
                removeTree(treeOut);
                removeTree(peerOut);
                removeTree(tree);
            },
            {{"ZORV_FolderCopy",
              "",
              "cp -a",
              [&](long long count) {
                  // The deletion row's rule (bench::sweep) for leaving a count out, from its last count.
                  bool timeDeletions = true;
                  if (deletions) {
                      const bench::Columns& last = deletions->second;
                      double slower = std::max(last.all.ours, last.all.peer);
                      if (last.two) slower = std::max({slower, last.two->ours, last.two->peer});
                      timeDeletions = slower * static_cast<double>(count) / static_cast<double>(deletions->first) <
                                      std::max(5.0, 60 * std::min(1.0, bench::workloadScale()));
                  }
                  CopiesAndDeletions measured = copyAndDelete(runs, tree, treeOut, peerOut, timeDeletions);
                  bench::printColumns("ZORV_FolderCopy", inFolders(count), "cp -a", measured.copies, {0.5},
                                      &fileSystemBound);
                  if (timeDeletions) deletions.emplace(count, measured.deletions);
                  deletionSeconds = measured.deletionSeconds;
                  return measured.copies;
              },
              {},
              2,
              [&] { return deletionSeconds; }},
             {"ZORV_FolderDelete", "", "rm -rf", [&](long long count) {
                  if (deletions && deletions->first == count) {
                      bench::printColumns("ZORV_FolderDelete", inFolders(count), "rm -rf", deletions->second, {0.6},
                                          &fileSystemBound);
                      return deletions->second;
                  }
                  const auto freshCopy = [&] {
                      removeIfThere(doomed);
                      bench::timedSeconds({"cp", "-a", tree, doomed});
                  };
                  const bench::Columns measured =
                      both(freshCopy, bench::tessalineCall("ZORV_FolderDelete", {doomed}), {"rm", "-rf", doomed});
                  bench::printColumns("ZORV_FolderDelete", inFolders(count), "rm -rf", measured, {0.6},
                                      &fileSystemBound);
                  return measured;
              }}});

        // Moves across file systems: the tree is put back in place (untimed) before each run.
        const std::string otherBase = "/dev/shm";
        if (fs::is_directory(otherBase) && deviceOf(otherBase) != deviceOf(work)) {
            otherWork = otherBase + "/tessaline-bench-" + std::to_string(::getpid());
            fs::create_directory(otherWork);
            const int moveFolders = bench::scaled(20);
            const std::string moveFiles = bench::withCommas(moveFolders * 1000LL) + " small files";
            const std::string moving = work + "/moving-tree";
            bench::buildSmallFileTree(moving, moveFolders, 1000);
            const std::string local = work + "/moving";
            const std::string away = otherWork + "/moving";
            const auto placeAt = [&](const std::string& from, const std::string& to) {
                return [&, from, to] {
                    removeIfThere(from);
                    removeIfThere(to);
                    bench::timedSeconds({"cp", "-a", moving, from});
                };
            };
            const bench::Measured moveOut =
                compare(runs, placeAt(local, away), bench::tessalineCall("ZORV_FolderMove", {local, otherWork}),
                        {"mv", local, otherWork});
            bench::printTimedResult("ZORV_FolderMove", moveFiles + ", ext4 to tmpfs", "mv", moveOut, 1.5);
            const bench::Measured moveIn = compare(
                runs, placeAt(away, local), bench::tessalineCall("ZORV_FolderMove", {away, work}), {"mv", away, work});
            bench::printTimedResult("ZORV_FolderMove", moveFiles + ", tmpfs to ext4", "mv", moveIn, 1.5);
            removeIfThere(local);
            removeIfThere(away);
            removeIfThere(moving);

            // A deep chain: each level's file is copied while the levels above stay open.
            const int depth = bench::scaled(500);
            const std::string chain = work + "/chain";
            const std::string chainAway = otherWork + "/chain";
            const auto placeChain = [&] {
                bench::removeChain(chain);
                bench::removeChain(chainAway);
                bench::buildChain(chain, depth);
            };
            const bench::Measured chainMove =
                compare(runs, placeChain, bench::tessalineCall("ZORV_FolderMove", {chain, otherWork}),
                        {"mv", chain, otherWork});
            const bool memoryMet = chainMove.oursPeakKilobytes <= 8L * 1024;
            bench::printResult({"ZORV_FolderMove", "a chain " + bench::withCommas(depth) + " deep, ext4 to tmpfs",
                                bench::milliseconds(chainMove.ours), bench::milliseconds(chainMove.peer) + " (mv)",
                                bench::ratioText(chainMove.ours / chainMove.peer),
                                bench::peaksApart() ? std::string("peak <= 8 MiB: ") + bench::goalWord(memoryMet)
                                                    : "peak <= 8 MiB: not measured (no /usr/bin/time)",
                                bench::mebibytes(chainMove.oursPeakKilobytes) + " / " +
                                    bench::mebibytes(chainMove.peerPeakKilobytes)});
            bench::removeChain(chain);
            bench::removeChain(chainAway);
        } else {
            std::printf("ZORV_FolderMove across file systems: skipped (/dev/shm is no other file system here)\n");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_fileops: %s\n", e.what());
        exitCode = 1;
    }
    if (!otherWork.empty()) removeIfThere(otherWork);
    removeIfThere(work);
    return exitCode;
}
