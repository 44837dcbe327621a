// Work items of a killed call are taken away by the next call that works in
// their folder, and only those: the work of a process that still runs, of
// another machine, or an old item held while nothing could swap it, stays.
// Work names spell their maker as machine-boot-namespace-pid-start (hex), the
// start time being field 22 of /proc/PID/stat.
#include "FileopsTestSupport.h"
#include "TestSupport.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace tessaline::test {
namespace {

std::string firstHex(const char* path) {
    std::ifstream in(path);
    std::string digits;
    for (char c; digits.size() < 8 && in.get(c);) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) digits += c;
    }
    return digits;
}

std::string hex(unsigned long long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%llx", value);
    return text;
}

unsigned long long startTimeOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        fields >> field;
    return std::stoull(field);
}

// The maker part of a work name for the process `pid` of this machine and boot.
std::string makerOf(pid_t pid, const std::string& machine = firstHex("/etc/machine-id")) {
    char ns[64] = {};
    const ssize_t n = ::readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
    const std::string link(ns, n > 0 ? static_cast<size_t>(n) : 0);
    const std::string inode = link.substr(link.find('[') + 1, link.find(']') - link.find('[') - 1);
    return machine + "-" + firstHex("/proc/sys/kernel/random/boot_id") + "-" + hex(std::stoull(inode)) + "-" +
           hex(static_cast<unsigned long long>(pid)) + "-" + hex(startTimeOf(pid));
}

// A process that runs until it is stopped.
struct Sleeper {
    pid_t pid = -1;
    Sleeper() {
        pid = ::fork();
        if (pid == 0) {
            ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::usleep(20000); // until /proc shows the program it runs
    }
    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~Sleeper() { stop(); }
};

TEST(AbandonedWork, TheNextCallInTheFolderRemovesOnlyTheWorkOfProcessesThatAreGone) {
    if (::access("/proc/self/stat", R_OK) != 0 || firstHex("/etc/machine-id").empty()) {
        GTEST_SKIP() << "needs /proc and /etc/machine-id";
    }
    TempDir dir;
    makeFolders(dir / "dest");
    writeFile(dir / "a.txt", "a");
    Sleeper running, killed;
    const std::string live = makerOf(running.pid), gone = makerOf(killed.pid);
    const std::string elsewhere = makerOf(running.pid, "0badf00d");
    killed.stop();
    struct Item {
        std::string name;
        bool removed;
    };
    const Item items[] = {
        {".tessaline-" + gone + ".0123456789ab", true},       // a partial tree of a killed copy
        {".Photos.zip.zipfuncs-" + gone + ".k3j2h1", true},   // the archive helper's staged output
        {".tessaline-" + live + ".0123456789ab", false},      // a call still at work
        {".tessaline-" + elsewhere + ".0123456789ab", false}, // another machine on a shared disk
        {".tessaline-held.0123456789ab", false},              // an old item set aside, never swapped
        {".tessaline-0123456789ab", false},                   // a name of an earlier release
        {".zipfuncs-" + gone, false},                         // no random part: not a work name
    };
    for (const Item& item : items) {
        makeFolders(dir / ("dest/" + item.name + "/sub"));
        writeFile(dir / ("dest/" + item.name + "/sub/part.txt"), "part");
    }
    ASSERT_EQ(runTessaline({"call", "ZORV_FileCopy", dir / "a.txt", dir / "dest"}).out, "0\n");
    for (const Item& item : items) {
        EXPECT_EQ(holding(dir / ("dest/" + item.name)), item.removed ? "none" : "folder") << item.name;
    }
    EXPECT_EQ(holding(dir / "dest/a.txt"), "file:a");
}

TEST(AbandonedWork, ThePartialTreeOfAKilledFolderCopyGoesWithTheNextCopy) {
    TempDir dir;
    makeFolders(dir / "dest");
    makeFolders(dir / "tree/sub");
    for (int i = 0; i < 200; ++i)
        writeFile(dir / ("tree/sub/f" + std::to_string(i)), std::string(4096, 'x'));
    // Killed at its first rename: the tree is complete under its work name.
    const ProcessResult killed =
        runTessalineUnder({"strace", "-f", "-o", "/dev/null", "-e", "inject=renameat2:signal=SIGKILL:when=1"},
                          {"call", "ZORV_FolderCopy", dir / "tree", dir / "dest"});
    if (killed.exitCode != 128 + SIGKILL && killed.exitCode != -SIGKILL)
        GTEST_SKIP() << "strace could not kill the call: " << killed.err;
    ASSERT_EQ(leftovers(dir.path()).size(), 1U);
    ASSERT_EQ(runTessaline({"call", "ZORV_FolderCopy", dir / "tree", dir / "dest"}).out, "0\n");
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(holding(dir / "dest/tree/sub/f0"), "file:" + std::string(4096, 'x'));
}

} // namespace
} // namespace tessaline::test
