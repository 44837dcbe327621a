// Benchmarks of the file and folder operations, run on demand:
//   ZORV_FileCopy of a 1 GiB file against cp (goal: at most 1.05 x),
//   ZORV_FolderCopy of a tree of 20,000 small files against cp -a (1.1 x),
//   ZORV_FolderDelete of that tree against rm -rf (1.1 x),
//   ZORV_FolderMove of that tree to another file system (a tmpfs: /dev/shm, or
//   --other DIR) and from it back to the work folder, against mv (1.5 x: the
//   move makes the copy durable, one syncfs of the target file system, before
//   it removes the source; mv does not).
// Each run times one whole program (tessaline call ... or the peer tool) on
// the same file system; ours and the peer's runs alternate, the targets are
// removed and the disk synced between runs (untimed), and every ratio is the
// median of ours divided by the median of the peer's (lower is better).
//
// bench_fileops [--work DIR] [--runs N]
// Everything is made under DIR (default: $TMPDIR or /tmp) and removed at the end.
#include "BenchSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
bench::Pair compare(int runs, const std::function<void()>& prepare, const std::vector<std::string>& ours,
                    const std::vector<std::string>& peer) {
    return bench::compare(runs, {prepare, [&] { return bench::timedSeconds(ours); }},
                          {prepare, [&] { return bench::timedSeconds(peer); }});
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

// 20 folders of 1,000 files of 1 to 4 KiB each.
void buildSmallFileTree(const std::string& top) {
    fs::create_directories(top);
    std::vector<char> content(4096, 'x');
    for (int f = 0; f < 20; ++f) {
        const std::string folder = top + "/folder" + std::to_string(f);
        fs::create_directory(folder);
        for (int i = 0; i < 1000; ++i) {
            const std::string path = folder + "/file" + std::to_string(i) + ".txt";
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const size_t size = 1024 + static_cast<size_t>((f * 7919 + i * 104729) % 3072);
            if (fd < 0 || ::write(fd, content.data(), size) != static_cast<ssize_t>(size))
                throw std::runtime_error("cannot write " + path);
            ::close(fd);
        }
    }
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

} // namespace

int main(int argc, char** argv) {
    const auto options = bench::readOptions(argc, argv, 5, "usage: bench_fileops [--work DIR] [--runs N]");
    if (!options) return 2;
    const int runs = options->runs;
    const auto madeWork = bench::makeWorkFolder(options->workBase, "fileops");
    if (!madeWork) return 1;
    const std::string& work = *madeWork;
    int exitCode = 0;
    try {
        std::printf("Tessaline file-operation benchmarks in %s: %u cores, median of %d runs each\n", work.c_str(),
                    bench::allowedCores(), runs);

        const std::string big = work + "/big.bin";
        const std::string bigOut = work + "/out";
        fs::create_directory(bigOut);
        writeBigFile(big, size_t{1} << 30);
        const bench::Pair fileCopy =
            compare(runs, [&] { removeIfThere(bigOut + "/big.bin"); },
                    bench::tessalineCall("ZORV_FileCopy", {big, bigOut}), {"cp", big, bigOut + "/big.bin"});
        removeIfThere(big);
        removeIfThere(bigOut);

        const std::string tree = work + "/tree";
        const std::string treeOut = work + "/copies";
        buildSmallFileTree(tree);
        fs::create_directory(treeOut);
        const bench::Pair folderCopy =
            compare(runs, [&] { removeIfThere(treeOut + "/tree"); },
                    bench::tessalineCall("ZORV_FolderCopy", {tree, treeOut}), {"cp", "-a", tree, treeOut + "/tree"});

        const std::string doomed = treeOut + "/tree";
        const auto freshCopy = [&] {
            removeIfThere(doomed);
            bench::timedSeconds({"cp", "-a", tree, doomed});
        };
        const bench::Pair folderDelete =
            compare(runs, freshCopy, bench::tessalineCall("ZORV_FolderDelete", {doomed}), {"rm", "-rf", doomed});

        // Moves across file systems: the tree is put back in place (untimed) before each run.
        std::optional<bench::Pair> moveOut;
        std::optional<bench::Pair> moveIn;
        const std::string otherBase = "/dev/shm";
        if (fs::is_directory(otherBase) && deviceOf(otherBase) != deviceOf(work)) {
            const std::string otherWork = otherBase + "/tessaline-bench-" + std::to_string(::getpid());
            fs::create_directory(otherWork);
            const std::string local = work + "/moving";
            const std::string away = otherWork + "/moving";
            const auto placeAt = [&](const std::string& from, const std::string& to) {
                return [&, from, to] {
                    removeIfThere(from);
                    removeIfThere(to);
                    bench::timedSeconds({"cp", "-a", tree, from});
                };
            };
            moveOut = compare(runs, placeAt(local, away), bench::tessalineCall("ZORV_FolderMove", {local, otherWork}),
                              {"mv", local, otherWork});
            moveIn = compare(runs, placeAt(away, local), bench::tessalineCall("ZORV_FolderMove", {away, work}),
                             {"mv", away, work});
            removeIfThere(otherWork);
        }

        std::printf("\n");
        bench::printComparison("ZORV_FileCopy 1 GiB vs cp", fileCopy, 1.05);
        bench::printComparison("ZORV_FolderCopy 20,000 vs cp -a", folderCopy, 1.1);
        bench::printComparison("ZORV_FolderDelete 20,000 vs rm -rf", folderDelete, 1.1);
        if (moveOut && moveIn) {
            bench::printComparison("ZORV_FolderMove 20,000 to tmpfs vs mv", *moveOut, 1.5);
            bench::printComparison("ZORV_FolderMove 20,000 from tmpfs vs mv", *moveIn, 1.5);
        } else {
            std::printf("  ZORV_FolderMove across file systems: skipped (/dev/shm is no other file system here)\n");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_fileops: %s\n", e.what());
        exitCode = 1;
    }
    removeIfThere(work);
    return exitCode;
}
