// Benchmarks of the file and folder operations, run on demand:
//   ZORV_FileCopy of a 1 GiB file against cp (goal: at most 1.05 x),
//   ZORV_FolderCopy of a tree of 20,000 small files against cp -a (1.1 x),
//   ZORV_FolderDelete of that tree against rm -rf (1.1 x).
// Each run times one whole program (tessaline call ... or the peer tool) on
// the same file system; ours and the peer's runs alternate, the targets are
// removed and the disk synced between runs (untimed), and every ratio is the
// median of ours divided by the median of the peer's (lower is better).
//
// bench_fileops [--work DIR] [--runs N]
// Everything is made under DIR (default: $TMPDIR or /tmp) and removed at the end.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the program with its output discarded and answers the seconds it took.
double timed(const std::vector<std::string>& argv) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " " + argv.back() + " failed");
    return seconds;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Pair {
    double ours;
    double peer;
};

// `runs` alternating runs of ours and the peer's, each after `prepare` (untimed).
Pair compare(int runs, const std::function<void()>& prepare, const std::vector<std::string>& ours,
             const std::vector<std::string>& peer) {
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        const bool oursFirst = i % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            prepare();
            ::sync();
            if ((k == 0) == oursFirst) {
                a.push_back(timed(ours));
            } else {
                b.push_back(timed(peer));
            }
        }
    }
    return {median(a), median(b)};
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

void removeIfThere(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

void verdict(const char* what, const Pair& p, double goal) {
    const double ratio = p.ours / p.peer;
    std::printf("  %-34s tessaline %8.1f ms, peer %8.1f ms: %.3fx  (goal <= %.2fx: %s)\n", what, p.ours * 1e3,
                p.peer * 1e3, ratio, goal, ratio <= goal ? "met" : "NOT MET");
}

} // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--work" && i + 1 < argc) {
            base = argv[++i];
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: bench_fileops [--work DIR] [--runs N]\n");
            return 2;
        }
    }
    const std::string program = TESSALINE_BENCH_PROGRAM;
    const std::string bundle = TESSALINE_BENCH_BUNDLE;
    std::string pattern = base + "/tessaline-bench-fileops-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string work = pattern;
    const auto call = [&](const char* function, std::vector<std::string> args) {
        std::vector<std::string> command{program, "--bundle", bundle, "call", function};
        command.insert(command.end(), args.begin(), args.end());
        return command;
    };
    int exitCode = 0;
    try {
        std::printf("Tessaline file-operation benchmarks in %s: %u cores, median of %d runs each\n", work.c_str(),
                    std::thread::hardware_concurrency(), runs);

        const std::string big = work + "/big.bin";
        const std::string bigOut = work + "/out";
        fs::create_directory(bigOut);
        writeBigFile(big, size_t{1} << 30);
        const Pair fileCopy = compare(runs, [&] { removeIfThere(bigOut + "/big.bin"); },
                                      call("ZORV_FileCopy", {big, bigOut}), {"cp", big, bigOut + "/big.bin"});
        removeIfThere(big);
        removeIfThere(bigOut);

        const std::string tree = work + "/tree";
        const std::string treeOut = work + "/copies";
        buildSmallFileTree(tree);
        fs::create_directory(treeOut);
        const Pair folderCopy =
            compare(runs, [&] { removeIfThere(treeOut + "/tree"); }, call("ZORV_FolderCopy", {tree, treeOut}),
                    {"cp", "-a", tree, treeOut + "/tree"});

        const std::string doomed = treeOut + "/tree";
        const auto freshCopy = [&] {
            removeIfThere(doomed);
            timed({"cp", "-a", tree, doomed});
        };
        const Pair folderDelete = compare(runs, freshCopy, call("ZORV_FolderDelete", {doomed}), {"rm", "-rf", doomed});

        std::printf("\n");
        verdict("ZORV_FileCopy 1 GiB vs cp", fileCopy, 1.05);
        verdict("ZORV_FolderCopy 20,000 vs cp -a", folderCopy, 1.1);
        verdict("ZORV_FolderDelete 20,000 vs rm -rf", folderDelete, 1.1);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_fileops: %s\n", e.what());
        exitCode = 1;
    }
    removeIfThere(work);
    return exitCode;
}
