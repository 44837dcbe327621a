// What the archive script inherits from the host that runs it: the three
// standard streams and nothing else, no blocked signal and no ignored one,
// however the host has set itself up. Seen by a program the stand-in starts.
#include "StandInBundle.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

using namespace tessaline::test;

namespace {

TEST_F(StandInBundleTest, TheScriptInheritsOnlyItsStandardStreamsAndDefaultSignals) {
    // A host with a descriptor open without close-on-exec, signals it ignores
    // and one it blocks.
    const std::string heldFile = work / "held-by-the-host";
    writeFile(heldFile, "");
    const int held = ::open(heldFile.c_str(), O_RDONLY);
    ASSERT_GE(held, 3);
    ::signal(SIGUSR1, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, nullptr), 0);
    const std::string record = bundleDir / "inherited";
    ::setenv("ZIPFUNCS_INHERITED", record.c_str(), 1);

    EXPECT_EQ(call("ZORV_EncryptFile", {work / "notes.txt", work / "notes.age", "pw"}).printed(), "0") << lastError();
    ::close(held);

    const ChildReport seen = readChildReport(readFile(record));
    ASSERT_EQ(seen.descriptors.size(), 4u) << readFile(record); // 0, 1, 2 and ls's own listing
    EXPECT_EQ(seen.descriptors.at(1), record);
    EXPECT_NE(seen.descriptors.at(3).find("/fd"), std::string::npos) << seen.descriptors.at(3);
    for (const auto& [number, named] : seen.descriptors)
        EXPECT_NE(named, heldFile) << number;
    EXPECT_EQ(seen.lines.at("SigBlk"), "0000000000000000");
    // Signals 32 and 33 belong to the C library, whose posix_spawn sets them
    // to be ignored in every child of a process that handles them; every
    // signal a program can set is at its default.
    const unsigned long long ignored = std::stoull(seen.lines.at("SigIgn"), nullptr, 16);
    EXPECT_EQ(ignored & ~(3ULL << 31), 0u) << seen.lines.at("SigIgn");
}

} // namespace
