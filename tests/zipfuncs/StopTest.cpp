// A stop request (SIGTERM, SIGINT, SIGHUP to the process group, as a
// terminal's Ctrl-C sends it) ends the helper at once, with status 87, and
// leaves nothing it made: no temporary archive, no partial output. The bound
// here is generous; it only tells "stops at once" from "goes on to the end".
#include "ZipFuncsSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tessaline::test::zipfuncs {
namespace {

constexpr double kPromptly = 2.0; // seconds; the work left would take far longer
constexpr double kPromptlyWhileDeriving = 3.0;

// Whether the folder holds an entry other than `names` that has data in it.
bool holdsMoreThan(const std::string& folder, const std::vector<std::string>& names) {
    for (const auto& name : namesIn(folder)) {
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        struct stat info {};
        if (::stat((folder + "/" + name).c_str(), &info) == 0 && info.st_size > 0) return true;
    }
    return false;
}

// The resident memory of the helper, 0 until the forked test has become it:
// the fork shares, and counts, all of the test's own memory (far more under
// AddressSanitizer), and a signal before the helper's handlers would kill it.
long long residentBytes(pid_t pid) {
    try {
        if (readFile("/proc/" + std::to_string(pid) + "/comm") != "zipfuncs-helper\n") return 0;
        const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
        const auto at = status.find("VmRSS:");
        return at == std::string::npos ? 0 : std::stoll(status.substr(at + 6)) * 1024;
    } catch (const std::exception&) {
        return 0;
    }
}

// "plain.age", "secret" encrypted in `folder`, copied to "costly.age" with
// the scrypt work factor raised to `workFactor`.
void writeCostlyAgeFile(const std::string& folder, const std::string& workFactor) {
    writeFile(folder + "/plain.txt", "secret");
    ASSERT_EQ(runZipFuncs(argumentFor("encrypt", folder + "/plain.txt", folder + "/plain.age", "pw")).exitCode, kDone);
    writeFile(folder + "/costly.age", withWorkFactor(readFile(folder + "/plain.age"), workFactor));
}

struct StopCase {
    const char* name;
    int signal;
    const char* verb;
    const char* output;
    const char* password;
};

// Ended but not yet waited for: a zombie.
bool hasEnded(pid_t pid) {
    try {
        const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        return stat.size() > stat.rfind(')') + 2 && stat[stat.rfind(')') + 2] == 'Z';
    } catch (const std::exception&) {
        return true;
    }
}

class StopRequest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopRequest, EndsALongRunAtOnceAndLeavesNothing) {
    TempDir temp;
    // 4 MiB of noise, then zeros that take no room up to 4 GiB: the noise is
    // written out at once, and deflating the zeros takes many seconds (they
    // come out a thousand times smaller, so they alone would not be written
    // for a long while).
    writeFile(temp / "huge.bin", noise(std::size_t{4} << 20, 7));
    ASSERT_EQ(::truncate((temp / "huge.bin").c_str(), 4ll << 30), 0);
    const auto& stop = GetParam();
    const auto run = startZipFuncs(argumentFor(stop.verb, temp / "huge.bin", temp / stop.output, stop.password));
    ASSERT_TRUE(waitUntil([&] { return holdsMoreThan(temp.path(), {"huge.bin"}); })) << "the run never started writing";
    const auto stopped = stopRun(run, stop.signal);
    EXPECT_LT(stopped.seconds, kPromptly);
    EXPECT_EQ(stopped.helperStatus, kInterrupted);
    EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"huge.bin"});
}

INSTANTIATE_TEST_SUITE_P(Runs, StopRequest,
                         ::testing::Values(StopCase{"zipByTerm", SIGTERM, "zip", "huge.zip", ""},
                                           StopCase{"zipByInt", SIGINT, "zip", "huge.zip", ""},
                                           StopCase{"zipByHup", SIGHUP, "zip", "huge.zip", ""},
                                           StopCase{"zipencryptByTerm", SIGTERM, "zipencrypt", "huge.zip", "pw"},
                                           StopCase{"encryptByTerm", SIGTERM, "encrypt", "huge.age", "pw"}),
                         CaseName());

// The scrypt key of a work factor of 21 takes 2 GiB and about six seconds to
// derive; a stop ends it long before, even on a busy machine, where freeing
// that memory alone may take a second.
TEST(StopRequestWhileDeriving, EndsTheDecryptionAtOnceAndWritesNothing) {
    TempDir temp;
    ASSERT_NO_FATAL_FAILURE(writeCostlyAgeFile(temp.path(), "21"));
    const auto run = startZipFuncs(argumentFor("decrypt", temp / "costly.age", temp / "back.txt", "pw"));
    // Without the memory the helper answers 70 at once: nothing to stop then.
    ASSERT_TRUE(waitUntil([&] { return residentBytes(run.group) > (128ll << 20) || hasEnded(run.group); }))
        << "the derivation never started";
    if (hasEnded(run.group)) {
        const int status = stopRun(run, SIGTERM).helperStatus;
        ASSERT_EQ(status, kInternalFailure);
        GTEST_SKIP() << "this machine cannot give the derivation 2 GiB now";
    }
    const auto stopped = stopRun(run, SIGTERM);
    EXPECT_LT(stopped.seconds, kPromptlyWhileDeriving);
    EXPECT_EQ(stopped.helperStatus, kInterrupted);
    EXPECT_EQ(namesIn(temp.path()), (std::vector<std::string>{"costly.age", "plain.age", "plain.txt"}));
}

// The memory a work factor needs is judged before the derivation: under a
// limit too small for it the decryption fails with a status, not by the
// kernel's out-of-memory killer.
TEST(CostlyAgeHeader, BeyondTheMemoryThatCanBeHadFailsAtOnceWithAStatus) {
#if defined(TESSALINE_SANITIZED)
    GTEST_SKIP() << "the helper under AddressSanitizer needs more address space than the limit leaves";
#endif
    TempDir temp;
    ASSERT_NO_FATAL_FAILURE(writeCostlyAgeFile(temp.path(), "22"));
    const auto run = runProgram({"prlimit", "--as=" + std::to_string(2ll << 30), "/bin/sh", scriptPath()}, {},
                                argumentFor("decrypt", temp / "costly.age", temp / "back.txt", "pw"));
    EXPECT_EQ(run.exitCode, kInternalFailure) << run.err;
    EXPECT_NE(run.err.find("4097 MiB"), std::string::npos) << run.err;
    EXPECT_FALSE(pathExists(temp / "back.txt"));
}

} // namespace
} // namespace tessaline::test::zipfuncs
