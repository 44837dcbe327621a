// Benchmarks of the file operations onto a USB stick, run on demand. The stick
// is an exFAT file system (mkfs.exfat's defaults) on a sparse image of 1 GiB in
// the work folder, on a loop device, mounted through exfat-fuse as desktops
// mount one. Scaled by TESSALINE_BENCH_SCALE (1 unless set; the size below is
// at 1):
//   ZORV_FolderCopy of a tree of 10,000 small files (10 folders of 1,000 files
//   of 1 to 4 KiB) from the work folder onto the stick, against cp -a (goal:
//   at most 1.1 x).
// The copy on the stick is removed and the disk synced between runs
// (untimed); every figure is the fastest of the runs. Where the stick cannot
// be mounted (not root, no loop devices or FUSE, a tool missing) the figure
// is reported as not measured, with the reason; so is a copy that fails.
//
// bench_volumes [--work DIR] [--runs N]
// Everything is made under DIR (default: $TMPDIR or /tmp), unmounted,
// detached and removed at the end, also when a run fails.
#include "BenchSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The full path of a program on PATH or in the system folders (mount helpers
// live in /usr/sbin); empty when missing.
std::string toolPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string search = path ? path : "";
    search += ":/usr/local/sbin:/usr/sbin:/sbin:/usr/bin:/bin";
    std::istringstream folders(search);
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty()) continue;
        std::string candidate = folder.append("/").append(name);
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// The program with its standard output and standard error together in `out`.
// They go through a file, not a pipe: a FUSE daemon that the program leaves
// running would keep a pipe open for as long as the mount lasts.
bench::ChildRun runWithMessages(const std::vector<std::string>& argv) {
    char pattern[] = "/tmp/tessaline-bench-messages-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0) throw std::runtime_error("cannot make a file for a program's messages");
    ::close(fd);
    std::vector<std::string> shell = {"sh", "-c", "exec \"$@\" 2>&1", "sh"};
    shell.insert(shell.end(), argv.begin(), argv.end());
    bench::ChildOptions options;
    options.output = bench::Output::ToFile;
    options.outFile = pattern;
    bench::ChildRun run = bench::runChild(shell, options);
    std::ifstream in(pattern);
    std::ostringstream text;
    text << in.rdbuf();
    run.out = text.str();
    ::unlink(pattern);
    return run;
}

std::string oneLine(std::string text) {
    for (char& ch : text) {
        if (ch == '\n' || ch == '|') ch = ' ';
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// An exFAT stick on a loop device, mounted through exfat-fuse; taken down
// (unmounted, detached, its image removed) when the object goes.
class Stick {
public:
    explicit Stick(const std::string& work) : image_(work + "/stick.img"), at_(work + "/stick") {}
    ~Stick() {
        // Lazily when busy (the FUSE daemon still flushing): it goes when its last user does.
        if (mounted_ && bench::runChild({toolPath("umount"), at_}).status != 0)
            bench::runChild({toolPath("umount"), "-l", at_});
        if (!device_.empty()) bench::runChild({toolPath("losetup"), "-d", device_});
        std::error_code ec;
        fs::remove(image_, ec);
        fs::remove(at_, ec);
    }
    Stick(const Stick&) = delete;
    Stick& operator=(const Stick&) = delete;

    // Empty when mounted, else why not.
    std::string mount() {
        if (::geteuid() != 0) return "mounting a stick needs root";
        if (::access("/dev/loop-control", F_OK) != 0) return "no /dev/loop-control (no loop devices here)";
        if (::access("/dev/fuse", F_OK) != 0) return "no /dev/fuse (no FUSE here)";
        for (const char* tool : {"mkfs.exfat", "mount.exfat-fuse", "losetup", "umount"}) {
            if (toolPath(tool).empty()) return std::string(tool) + " is not installed";
        }
        {
            const int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::ftruncate(fd, off_t(1) << 30) != 0) {
                if (fd >= 0) ::close(fd);
                return "cannot make the image " + image_;
            }
            ::close(fd);
        }
        if (auto run = runWithMessages({toolPath("mkfs.exfat"), image_}); run.status != 0)
            return "mkfs.exfat failed: " + oneLine(run.out);
        const bench::ChildRun attach = runWithMessages({toolPath("losetup"), "-f", "--show", image_});
        if (attach.status != 0) return "losetup failed: " + oneLine(attach.out);
        device_ = oneLine(attach.out);
        fs::create_directory(at_);
        if (auto run = runWithMessages({toolPath("mount.exfat-fuse"), device_, at_}); run.status != 0)
            return "mount.exfat-fuse failed: " + oneLine(run.out);
        mounted_ = true;
        return "";
    }
    const std::string& path() const { return at_; }

private:
    std::string image_;
    std::string at_;
    std::string device_;
    bool mounted_ = false;
};

void removeIfThere(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

void notMeasured(const std::string& workload, const std::string& why) {
    std::printf("ZORV_FolderCopy, %s: not measured (%s)\n", workload.c_str(), why.c_str());
    bench::printResult({"ZORV_FolderCopy", workload, "-", "- (cp -a)", "-", "<= 1.10x: not measured: " + why, "-"});
}

} // namespace

int main(int argc, char** argv) {
    const auto options = bench::readOptions(argc, argv, 3, "usage: bench_volumes [--work DIR] [--runs N]");
    if (!options) return 2;
    const int runs = options->runs;
    const auto madeWork = bench::makeWorkFolder(options->workBase, "volumes");
    if (!madeWork) return 1;
    const std::string& work = *madeWork;
    int exitCode = 0;
    try {
        std::printf("Tessaline volume benchmarks in %s: %u cores, scale %g, fastest of %d runs each\n", work.c_str(),
                    bench::allowedCores(), bench::workloadScale(), runs);
        const int folders = bench::scaled(10);
        const std::string workload =
            bench::withCommas(folders * 1000LL) + " small files onto exFAT (exfat-fuse, a loop image)";
        Stick stick(work);
        if (const std::string why = stick.mount(); !why.empty()) {
            notMeasured(workload, why);
        } else {
            const std::string tree = work + "/tree";
            const std::string copies = stick.path() + "/copies";
            bench::buildSmallFileTree(tree, folders, 1000);
            fs::create_directory(copies);
            const auto clear = [&] { removeIfThere(copies + "/tree"); };
            // One untimed copy first: a copy that fails is reported, not timed.
            const std::vector<std::string> ours = bench::tessalineCall("ZORV_FolderCopy", {tree, copies});
            const bench::ChildRun trial = runWithMessages(ours);
            clear();
            if (trial.status != 0) {
                notMeasured(workload, "the copy fails: " + oneLine(trial.out));
            } else {
                const bench::Measured copy =
                    bench::compareMeasured(runs, {ours, clear}, {{"cp", "-a", tree, copies + "/tree"}, clear});
                bench::printTimedResult("ZORV_FolderCopy", workload, "cp -a", copy, 1.1);
            }
            clear();
            removeIfThere(tree);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_volumes: %s\n", e.what());
        exitCode = 1;
    }
    removeIfThere(work);
    return exitCode;
}
