// Helpers of the information tests, over the system calls they check against.
#include "InfoTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <utility>

namespace tessaline::test {

// These helpers ask the system directly, so what the tests expect does not depend on the plug-in
// they check. Most throw std::runtime_error when a system call fails, while a birth time that
// cannot be had is -1 and the destructors ignore errors. Limits are applied in two ways: to a
// child process through commands put before the program, or to the test itself through
// OneProcessor, which restores the old binding when it goes. DeepChain builds, measures and
// removes its folders one level at a time relative to an open descriptor, so no system call sees
// the long path.
void setItemTimes(const std::string& path, int64_t accessSeconds, int64_t accessNanoseconds,
                  int64_t modificationSeconds, int64_t modificationNanoseconds) {
    const struct timespec times[2] = {
        {static_cast<time_t>(accessSeconds), static_cast<long>(accessNanoseconds)},
        {static_cast<time_t>(modificationSeconds), static_cast<long>(modificationNanoseconds)}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("cannot set the times of " + path);
}

std::string localStampOf(int64_t secondsSince1970) {
    // POSIX does not oblige localtime_r to look at TZ, so tzset comes before it and a zone changed
    // earlier in the process takes effect.
    const time_t instant = static_cast<time_t>(secondsSince1970);
    ::tzset();
    struct tm local {};
    ::localtime_r(&instant, &local);
    char text[64];
    // The year is counted from 1900 and the month from 0, so 124 and 2 print as 2024-03.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

int64_t birthSecondsOf(const std::string& path) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) != 0) return -1;
    // A successful statx does not mean that the birth time was filled in. The returned mask says
    // so, and without its bit the field must not be used.
    return (sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime.tv_sec : -1;
}

int64_t modificationSecondsOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("cannot lstat " + path);
    return static_cast<int64_t>(st.st_mtim.tv_sec);
}

uint64_t statSizeOf(const std::string& path) {
    struct stat st {};
    // Following links makes a broken link throw here, so callers may pass only items that lead
    // somewhere.
    if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
    return static_cast<uint64_t>(st.st_size);
}

uint64_t lstatSizeOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("cannot lstat " + path);
    return static_cast<uint64_t>(st.st_size);
}

std::string caseName(const char* description) {
    std::string name = description;
    // The cast matters because isalnum is undefined for a negative char, which a byte above 127
    // can be.
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

void useTimeZone(const std::string& tz) {
    ::setenv("TZ", tz.c_str(), 1);
    ::tzset();
}

namespace {

int firstProcessorOf(const cpu_set_t& set) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) return cpu;
    // An empty set falls back to processor 0.
    return 0;
}

cpu_set_t processorsOfThisProcess() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Process number 0 stands for the calling thread. Threads it starts later inherit its set.
    if (::sched_getaffinity(0, sizeof set, &set) != 0) throw std::runtime_error("cannot read the affinity");
    return set;
}

} // namespace

ProcessResult runTessalineWithDescriptorLimit(unsigned descriptors, const std::vector<std::string>& args,
                                              const std::vector<std::string>& extraEnv, bool oneProcessor) {
    std::vector<std::string> prefix;
    // The commands nest: taskset binds itself and starts prlimit, which sets the limit and starts
    // the program, so both settings are inherited by it. The processor is taken from the allowed
    // set, as a fixed number might be forbidden here.
    if (oneProcessor) prefix = {"taskset", "-c", std::to_string(firstProcessorOf(processorsOfThisProcess()))};
    prefix.insert(prefix.end(), {"prlimit", "--nofile=" + std::to_string(descriptors)});
    return runTessalineUnder(prefix, args, extraEnv);
}

// The old set is read before the binding changes, and the destructor puts it back. If either call
// fails the constructor throws, the destructor does not run and the binding is as it was.
OneProcessor::OneProcessor() : before_(processorsOfThisProcess()) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(firstProcessorOf(before_), &one);
    // This binds the calling thread. Threads started afterwards inherit the binding, but those
    // already running keep theirs.
    if (::sched_setaffinity(0, sizeof one, &one) != 0) throw std::runtime_error("cannot bind to one processor");
}

OneProcessor::~OneProcessor() { ::sched_setaffinity(0, sizeof before_, &before_); }

namespace {

int openFolderAt(int parent, const char* name) {
    // O_DIRECTORY makes the open fail on anything but a folder. The caller owns the descriptor
    // returned and must close it.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(std::string("cannot open ") + name + " in the chain");
    return fd;
}

} // namespace

DeepChain::DeepChain(std::string top, int levels) : top_(std::move(top)), levels_(levels) {
    int fd = openFolderAt(AT_FDCWD, top_.c_str());
    for (int level = 0; level < levels_; ++level) {
        const int file = ::openat(fd, "f.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const struct timespec times[2] = {{kChainFileSeconds, 0}, {kChainFileSeconds, 0}};
        // The times are set after the write, which would otherwise move the modification time to
        // now. The chain stops at the first step that fails, so "d" is made only beside a complete
        // file.
        const bool made = file >= 0 && ::write(file, "0123456789", 10) == 10 && ::futimens(file, times) == 0 &&
                          ::mkdirat(fd, "d", 0755) == 0;
        if (file >= 0) ::close(file);
        if (!made) {
            ::close(fd);
            throw std::runtime_error("cannot build level " + std::to_string(level) + " of the chain");
        }
        // The next folder is opened before this one is closed, because its name means something
        // only relative to this descriptor. At most two folders are open at a time.
        const int next = openFolderAt(fd, "d");
        ::close(fd);
        fd = next;
    }
    ::close(fd);
}

DeepChain::~DeepChain() {
    // Down to the last folder, then back up through "..", removing on the way.
    int fd = ::openat(AT_FDCWD, top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Counts the levels really entered, so the way back up takes exactly as many steps even if a
    // "d" was missing.
    int reached = 0;
    while (fd >= 0 && reached < levels_) {
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) break;
        ::close(fd);
        fd = next;
        ++reached;
    }
    while (fd >= 0 && reached > 0) {
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = parent;
        if (fd < 0) break;
        ::unlinkat(fd, "d", AT_REMOVEDIR);
        ::unlinkat(fd, "f.txt", 0);
        // At the parent, "d" is already empty and can be removed. Deleting "f.txt" next empties
        // this folder too, ready for the step above.
        --reached;
    }
    if (fd >= 0) ::close(fd);
}

// Level 0 gives the top itself. The text may be longer than a system call accepts, so it serves as
// an argument for the program under test.
std::string DeepChain::pathAtLevel(int level) const {
    std::string path = top_;
    for (int i = 0; i < level; ++i)
        path += "/d";
    return path;
}

uint64_t DeepChain::sizeBelowLevel(int level) const {
    int fd = openFolderAt(AT_FDCWD, top_.c_str());
    uint64_t sum = 0;
    for (int i = 0; i < levels_; ++i) {
        struct stat file {
        }, folder{};
        if (::fstatat(fd, "f.txt", &file, AT_SYMLINK_NOFOLLOW) != 0 ||
            ::fstatat(fd, "d", &folder, AT_SYMLINK_NOFOLLOW) != 0) {
            ::close(fd);
            throw std::runtime_error("cannot measure the chain");
        }
        // The walk starts at the top whatever the level, but adds from that level on: with 3000
        // levels and level 2990, ten files make 100 bytes and ten folders add their own sizes.
        if (i >= level) sum += static_cast<uint64_t>(file.st_size) + static_cast<uint64_t>(folder.st_size);
        const int next = openFolderAt(fd, "d");
        ::close(fd);
        fd = next;
    }
    ::close(fd);
    return sum;
}

} // namespace tessaline::test
