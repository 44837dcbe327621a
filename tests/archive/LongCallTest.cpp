// Calls watched while they run, through the real host program, the real
// ZipFuncs.sh and its helper, on an input that keeps the helper busy for a
// while: the password stands on no command line and in no environment, and a
// stop signal to the host stops the helper, which the host waits for.
#include "RunningProgram.h"
#include "TestSupport.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace tessaline::test;

namespace {

// 40 MB of words in no order: deflate works on it for a good part of a second.
void writeLongWork(const std::string& path) {
    const char* const words[] = {"archive", "folder", "the",    "of",    "plug-in", "file",   "zip",   "value",
                                 "record",  "field",  "script", "table", "and",     "layout", "number"};
    std::string data;
    data.reserve(41 << 20);
    uint64_t state = 42;
    while (data.size() < (40u << 20)) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        data += words[(state >> 33) % 15];
        data += ' ';
    }
    writeFile(path, data);
}

std::string procFile(int pid, const char* name) {
    try {
        return readFile("/proc/" + std::to_string(pid) + "/" + name);
    } catch (const std::exception&) {
        return "";
    }
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class LongCall : public ::testing::Test {
protected:
    void SetUp() override { writeLongWork(work / "big.txt"); }

    TempDir work;
};

TEST_F(LongCall, ThePasswordIsOnNoCommandLineAndInNoEnvironmentWhileItWorks) {
    if (!canRunAsNobody()) GTEST_SKIP() << "needs root and setpriv to read /proc as another user";
    const std::string password = "Zorv-" + std::to_string(::getpid()) + "-pass|word";
    // The call stands in a file, so that the host's own command line holds no password either.
    const std::string calls = work / "calls.tsl";
    writeFile(calls, "ZORV_CompressAndEncrypt ( \"" + work / "big.txt" + "\" ; \"" + work / "big.zip" + "\" ; \"" +
                         password + "\" )\n");
    ::chmod(calls.c_str(), 0600);

    RunningProgram host(tessalineCommand({"run", calls}));
    const int helper = host.awaitDescendantNamed("zipfuncs-helper");
    ASSERT_GT(helper, 0) << "the helper never ran";
    ::kill(helper, SIGSTOP); // it waits for the scans, however fast the machine
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!processStopped(helper) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const ProcessResult scan =
        runProgram({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "/bin/sh", "-c",
                    "for f in /proc/[0-9]*/cmdline /proc/[0-9]*/environ; do cat \"$f\"; echo; done 2>/dev/null"});
    const std::string chain = procFile(host.pid(), "cmdline") + procFile(host.pid(), "environ") +
                              procFile(helper, "cmdline") + procFile(helper, "environ");
    ::kill(helper, SIGCONT);
    const ProcessResult done = host.wait();

    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_NE(scan.out.find("zipfuncs-helper"), std::string::npos) << "the scan did not see the helper";
    EXPECT_EQ(scan.out.find(password), std::string::npos);
    EXPECT_EQ(chain.find(password), std::string::npos);
    EXPECT_TRUE(pathExists(work / "big.zip"));
}

struct StopCase {
    const char* name;
    int signal;
    bool wholeProcessGroup; // as the terminal sends Ctrl-C
};

class StopSignal : public LongCall, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopSignal, StopsTheHelperAndTheHostWaitsForIt) {
    const StopCase& c = GetParam();
    RunningProgram host(tessalineCommand({"call", "ZORV_CompressFile", work / "big.txt", work / "big.zip"}), {}, true);
    const int helper = host.awaitDescendantNamed("zipfuncs-helper");
    ASSERT_GT(helper, 0) << "the helper never ran";
    // Once it has set up its handling of the signal (just after its start a
    // stop signal still ends it outright), it is held still, so that it cannot
    // finish before the signal has reached it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!signalCaught(helper, c.signal) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(helper, SIGSTOP);
    while (!processStopped(helper) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(c.wholeProcessGroup ? -host.pid() : host.pid(), c.signal);
    while (!signalPending(helper, c.signal) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const bool reached = signalPending(helper, c.signal);
    // The host holds the signal back while its helper is there.
    const bool heldBack = !host.hasEnded() && signalBlocked(host.pid(), c.signal);
    ::kill(helper, SIGCONT);
    EXPECT_TRUE(reached) << "the signal did not reach the helper";
    EXPECT_TRUE(heldBack) << "the host went on to end while its helper was still there";
    const ProcessResult r = host.wait();

    EXPECT_EQ(r.exitCode, 128 + c.signal) << "the host ends as the signal asks, once the helper has";
    EXPECT_FALSE(processExists(helper)) << "the host did not wait for the helper";
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find("zipfuncs"), std::string::npos) << r.err;
    // The helper stopped and took away what it had made: no archive, whole or
    // partial, and no temporary file of its own; only the source remains.
    EXPECT_EQ(namesIn(work.path()), std::vector<std::string>{"big.txt"});
}

INSTANTIATE_TEST_SUITE_P(Host, StopSignal,
                         ::testing::Values(StopCase{"Terminated", SIGTERM, false},
                                           StopCase{"InterruptedFromTheTerminal", SIGINT, true},
                                           StopCase{"HungUp", SIGHUP, false}),
                         CaseName());

} // namespace
