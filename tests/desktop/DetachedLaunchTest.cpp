// The detached start of the document opener, from this test's own copy of
// the platform code: the program keeps nothing of the host (descriptors,
// signal settings, session), the host keeps no child, and a program that runs
// on is left to itself.
#include "TestSupport.h"

#include "platform/process/DetachedLaunch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

using namespace tessaline::test;

namespace {

// No child of this process is left, running or ended.
bool noChildLeft() {
    siginfo_t info{};
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

// Waits (looking every few milliseconds, 30 s at most) until the file exists.
bool awaitFile(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!pathExists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return pathExists(path);
}

// The program's report: `ls -l /proc/self/fd` of a program it starts, the Sig
// lines of its status, and its session id; "done" last, once it is complete.
// The signal lines are read by the shell's own builtins: a shell that forks
// (for grep, say) blocks every signal for a moment, and a child reading the
// shell's status then would see that passing mask.
constexpr const char* kLister = "ls -l /proc/self/fd > \"$1.part\";"
                                " while read -r l; do case $l in Sig*) echo \"$l\";; esac; done"
                                " < /proc/$$/status >> \"$1.part\";"
                                " echo \"session $(cut -d' ' -f6 /proc/$$/stat)\" >> \"$1.part\";"
                                " mv \"$1.part\" \"$1\"; exit 3";

TEST(DetachedLaunch, TheProgramKeepsNothingOfTheHostAndTheHostNoChild) {
    TempDir dir;
    const std::string heldFile = dir / "held-by-the-host";
    writeFile(heldFile, "");
    const int held = ::open(heldFile.c_str(), O_RDONLY); // no close-on-exec
    ASSERT_GE(held, 3);
    ::signal(SIGUSR1, SIG_IGN);
    ::signal(SIGINT, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigaddset(&blocked, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, nullptr), 0);
    const std::string record = dir / "record";

    const platform::Result<platform::DetachedLaunch> launch =
        platform::launchDetached("/bin/sh", {"-c", kLister, "sh", record}, std::chrono::seconds(30));
    ::close(held);
    ASSERT_TRUE(launch.ok()) << launch.status().message();
    EXPECT_TRUE(launch->answered);
    EXPECT_EQ(launch->exitStatus, 3);
    EXPECT_TRUE(noChildLeft());

    ASSERT_TRUE(awaitFile(record));
    const auto [descriptors, lines] = readChildReport(readFile(record));
    ASSERT_EQ(descriptors.size(), 4u) << readFile(record); // 0, 1, 2 and ls's own listing
    EXPECT_EQ(descriptors.at(0), "/dev/null");
    EXPECT_EQ(descriptors.at(1), record + ".part");
    EXPECT_EQ(descriptors.at(2), "/dev/null");
    EXPECT_EQ(lines.at("SigBlk"), "0000000000000000");
    // Signals 32 and 33 belong to the C library (see the archive script's test).
    EXPECT_EQ(std::stoull(lines.at("SigIgn"), nullptr, 16) & ~(3ULL << 31), 0u) << lines.at("SigIgn");
    EXPECT_NE(lines.at("session"), std::to_string(::getsid(0)));
}

TEST(DetachedLaunch, AProgramThatRunsOnIsLeftToItself) {
    TempDir dir;
    const std::string hold = dir / "hold";
    ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
    const std::string record = dir / "record";
    // It reports that it runs, then waits for a line on the pipe.
    const platform::Result<platform::DetachedLaunch> launch = platform::launchDetached(
        "/bin/sh", {"-c", "echo running > \"$1\"; read line < \"$2\"; echo \"$line\" >> \"$1\"", "sh", record, hold},
        std::chrono::milliseconds(100));
    ASSERT_TRUE(launch.ok()) << launch.status().message();
    EXPECT_FALSE(launch->answered);
    EXPECT_TRUE(noChildLeft());

    // Still there and waiting: it takes the line and ends.
    ASSERT_TRUE(awaitFile(record));
    int writer = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((writer = ::open(hold.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_GE(writer, 0) << "the program no longer waits";
    ASSERT_EQ(::write(writer, "released\n", 9), 9);
    ::close(writer);
    const auto ended = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (readFile(record) != "running\nreleased\n" && std::chrono::steady_clock::now() < ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(readFile(record), "running\nreleased\n");
}

TEST(DetachedLaunch, AProgramThatCannotRunAnswers127) {
    TempDir dir;
    const platform::Result<platform::DetachedLaunch> launch =
        platform::launchDetached(dir / "no-such-program", {}, std::chrono::seconds(30));
    ASSERT_TRUE(launch.ok()) << launch.status().message();
    EXPECT_TRUE(launch->answered);
    EXPECT_EQ(launch->exitStatus, 127);
    EXPECT_TRUE(noChildLeft());
}

} // namespace
