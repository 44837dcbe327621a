// Failures part of the way never lose anything: with overwriting on, the old
// target is still there after a copy or move that fails for real (a file-size
// limit, a permission), and a move across file systems leaves its source whole
// when the copy fails or the source could not be removed.
#include "FileopsTestSupport.h"
#include "TestSupport.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tessaline::test {
namespace {

// The limit is 65536 bytes and the big content 1048576 bytes, 16 times as much, so a copy of it
// runs into the limit after some data could already be written. The few bytes of the other test
// files stay far below it.
constexpr unsigned long long kLimit = 64ull * 1024;
const std::string kBig(size_t{1024} * 1024, 'b');

bool havePrlimit() { return ::access("/usr/bin/prlimit", X_OK) == 0; }

// Gives each test a target folder that holds a file and a folder with something in it, the two
// kinds of old target an overwriting call can meet. The limited calls run in a child program, so
// the limit does not touch the files the test itself writes.
class KeepOldTarget : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip also returns from here, so nothing is set up, and the test body does not run.
        if (!havePrlimit()) GTEST_SKIP() << "needs prlimit (util-linux)";
        makeFolders(dir / "dest/holder");
        writeFile(dir / "dest/taken.txt", "old");
        writeFile(dir / "dest/holder/inner.txt", "inner");
        writeFile(dir / "big.bin", kBig);
    }
    TempDir dir;
};

TEST_F(KeepOldTarget, ACopyOverAFileThatFailsLeavesTheOldFile) {
    auto r = runTessalineWithFileSizeLimit(kLimit,
                                           {"call", "ZORV_FileCopy", dir / "big.bin", dir / "dest", "Y", "taken.txt"});
    EXPECT_EQ(r.exitCode, 1);
    // The text after the verb is the system's message for EFBIG, which shows that the write itself
    // was refused and that the call did not stop earlier for some other reason.
    EXPECT_EQ(r.err, "error -8010: Unable to copy File too large\n");
    EXPECT_EQ(holding(dir / "dest/taken.txt"), "file:old");
    EXPECT_EQ(readFile(dir / "big.bin"), kBig);
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

TEST_F(KeepOldTarget, CopiesPastTheLimitFailWithoutEndingTheHost) {
    makeFolders(dir / "tree/sub");
    // The big file lies one level down, so the folder copy has already begun to build a tree when
    // it fails.
    writeFile(dir / "tree/sub/big.bin", kBig);
    const std::vector<std::vector<std::string>> calls = {
        {"call", "ZORV_FileCopy", dir / "big.bin", dir / "dest"},
        {"call", "ZORV_FolderCopy", dir / "tree", dir / "dest"},
    };
    for (const auto& args : calls) {
        SCOPED_TRACE(args[1]);
        auto r = runTessalineWithFileSizeLimit(kLimit, args);
        // A write past the limit raises SIGXFSZ, whose default action ends the process. Only if
        // the signal is held back or ignored does the write return EFBIG, which can then become an
        // ordinary error with exit code 1.
        EXPECT_EQ(r.exitCode, 1); // not 128 + SIGXFSZ
        EXPECT_EQ(r.err, "error -8010: Unable to copy File too large\n");
    }
    EXPECT_EQ(holding(dir / "dest/big.bin"), "none");
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

TEST_F(KeepOldTarget, ACopyOverAFolderThatFailsLeavesTheOldFolder) {
    auto r =
        runTessalineWithFileSizeLimit(kLimit, {"call", "ZORV_FileCopy", dir / "big.bin", dir / "dest", "Y", "holder"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "error -8010: Unable to copy File too large\n");
    // The file inside is what counts: a folder emptied to make room before the copy was complete
    // would still exist, but without it.
    EXPECT_EQ(holding(dir / "dest/holder/inner.txt"), "file:inner");
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

TEST_F(KeepOldTarget, AMoveAcrossFileSystemsThatFailsLeavesSourceAndOldTarget) {
    const std::string other = otherFileSystemRoot();
    if (other.empty()) GTEST_SKIP() << "no second writable file system";
    // The second file system is essential. Within one file system a move can be a rename, which
    // writes no data and would never meet the size limit; across two it has to copy first and
    // remove the source afterwards.
    TempDir elsewhere(other);
    writeFile(elsewhere / "big.bin", kBig);

    for (const char* name : {"taken.txt", "holder"}) {
        SCOPED_TRACE(name);
        auto r = runTessalineWithFileSizeLimit(
            kLimit, {"call", "ZORV_FileMove", elsewhere / "big.bin", dir / "dest", "Y", name});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "error -8011: Unable to move File too large\n");
        // Checked within the loop because both rounds move the same source: the second one means
        // something only if the first left the file whole.
        EXPECT_EQ(readFile(elsewhere / "big.bin"), kBig);
    }
    EXPECT_EQ(holding(dir / "dest/taken.txt"), "file:old");
    EXPECT_EQ(holding(dir / "dest/holder/inner.txt"), "file:inner");
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

TEST_F(KeepOldTarget, AFolderMoveAcrossFileSystemsThatFailsLeavesTheSourceWholeAndNothingAtTheTarget) {
    const std::string other = otherFileSystemRoot();
    if (other.empty()) GTEST_SKIP() << "no second writable file system";
    TempDir elsewhere(other);
    makeFolders(elsewhere / "tree/sub");
    // This file fits under the limit, so it may be copied before the big one fails, depending on
    // the order in which the folder is read. It must still be in the source afterwards, so no
    // source item may go before the whole tree has been copied.
    writeFile(elsewhere / "tree/small.txt", "small");
    writeFile(elsewhere / "tree/sub/big.bin", kBig);

    auto r = runTessalineWithFileSizeLimit(kLimit, {"call", "ZORV_FolderMove", elsewhere / "tree", dir / "dest"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "error -8011: Unable to move File too large\n");
    EXPECT_EQ(readFile(elsewhere / "tree/small.txt"), "small");
    EXPECT_EQ(readFile(elsewhere / "tree/sub/big.bin"), kBig);
    EXPECT_EQ(holding(dir / "dest/tree"), "none");
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

TEST(KeepOldTargetAsNobody, ACopyOrMoveRefusedByPermissionsLeavesTheOldTarget) {
    if (!canRunAsNobody()) GTEST_SKIP() << "needs root to run a child as nobody";
    TempDir dir;
    makeFolders(dir / "dest");
    // Everyone may create and rename in the target folder, so a refusal can come only from the
    // source side.
    setMode(dir / "dest", 0777);
    writeFile(dir / "dest/taken.txt", "old");
    // Nobody may neither read the source (copy) nor take it out of its folder (move).
    makeFolders(dir / "locked");
    writeFile(dir / "locked/secret.txt", "secret");
    setMode(dir / "locked/secret.txt", 0600);
    // Taking a file out of a folder needs write permission on the folder, not on the file. With
    // 0755 others can enter and list it, but a move out of it is refused.
    setMode(dir / "locked", 0755);

    for (const char* function : {"ZORV_FileCopy", "ZORV_FileMove"}) {
        SCOPED_TRACE(function);
        auto r = runTessalineAsNobody({"call", function, dir / "locked/secret.txt", dir / "dest", "Y", "taken.txt"});
        EXPECT_EQ(r.exitCode, 1);
        // Only the end of the message is compared, since copy and move begin theirs with different
        // codes and verbs.
        EXPECT_NE(r.err.find(" Permission denied\n"), std::string::npos) << r.err;
        EXPECT_EQ(holding(dir / "dest/taken.txt"), "file:old");
        EXPECT_EQ(holding(dir / "locked/secret.txt"), "file:secret");
    }
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

TEST(KeepOldTargetAsNobody, AnEmptyReadOnlyFolderIsReplacedSinceOnlyItsParentDecides) {
    if (!canRunAsNobody()) GTEST_SKIP() << "needs root to run a child as nobody";
    TempDir dir;
    // Both folders are open to everyone: the target for the replacement, the source because a move
    // also takes the file out of it.
    for (const char* folder : {"src", "dest"}) {
        makeFolders(dir / folder);
        setMode(dir / folder, 0777);
    }
    for (const char* function : {"ZORV_FileCopy", "ZORV_FileMove"}) {
        SCOPED_TRACE(function);
        // Source and target are made anew in each round: the move takes the source away, and the
        // file that replaced the folder is unlinked at the end of the round.
        writeFile(dir / "src/new.txt", "new");
        makeFolders(dir / "dest/empty");
        // Nobody cannot write in this folder, but removing an empty folder changes only its
        // parent, which is open. A test of the folder's own permissions would refuse a replacement
        // the system allows.
        setMode(dir / "dest/empty", 0555);
        auto r = runTessalineAsNobody({"call", function, dir / "src/new.txt", dir / "dest", "Y", "empty"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(holding(dir / "dest/empty"), "file:new");
        ::unlink((dir / "dest/empty").c_str());
    }
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

// In the host's own process: a copy past the file-size limit fails, the process
// lives, and the thread's signal mask and the signal's action are as they were.
class FileSizeLimitInTheHost : public PluginTest {};

// The signal's action is set to the default first, so a SIGXFSZ that reached this thread would end
// the test process itself. That also gives a known state to compare with at the end.
TEST_F(FileSizeLimitInTheHost, LeavesTheHostAliveAndItsSignalSettingsAsTheyWere) {
    TempDir dir;
    makeFolders(dir / "dest");
    writeFile(dir / "big.bin", kBig);
    ::signal(SIGXFSZ, SIG_DFL);
    // With no new set given, the call below changes nothing and only reads the current mask.
    sigset_t maskBefore;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &maskBefore);

    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limited = saved;
    // Only the soft limit is lowered. A process may raise that again up to the hard limit without
    // privileges, so the saved value can be put back.
    limited.rlim_cur = kLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The answer is kept and the limit restored before anything is checked, so the limit covers
    // this one call and not what the test writes later. The source was written before the limit
    // was set for the same reason.
    const Value answer = call("ZORV_FileCopy", {dir / "big.bin", dir / "dest"});
    ::setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_ZORV_ERROR(answer, -8010);
    EXPECT_EQ(lastError(), "Unable to copy File too large");
    sigset_t maskAfter;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &maskAfter);
    EXPECT_EQ(sigismember(&maskAfter, SIGXFSZ), sigismember(&maskBefore, SIGXFSZ));
    sigset_t pending;
    ::sigpending(&pending);
    // If the signal was blocked during the copy, one left pending would strike as soon as somebody
    // unblocked it, long after the call had returned.
    EXPECT_EQ(sigismember(&pending, SIGXFSZ), 0);
    struct sigaction action {};
    ::sigaction(SIGXFSZ, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_DFL);
    EXPECT_EQ(holding(dir / "dest/big.bin"), "none");
}

class MoveAcrossFileSystems : public PluginTest {
protected:
    // The second file system is looked for first, so the plugin is set up only when the test can
    // run. The base has to be called by hand because this method overrides it.
    void SetUp() override {
        other = otherFileSystemRoot();
        if (other.empty()) GTEST_SKIP() << "no second writable file system";
        PluginTest::SetUp();
    }
    std::string other;
};

TEST_F(MoveAcrossFileSystems, TakesTheWholeFolderWithItsPermissionsAndTimes) {
    TempDir dir;
    TempDir elsewhere(other);
    makeFolders(elsewhere / "tree/sub");
    writeFile(elsewhere / "tree/sub/run.sh", "#!/bin/sh\n");
    makeSymlink("sub/run.sh", elsewhere / "tree/link");
    // An unusual mode, which a newly created file would hardly get by itself, so finding it at the
    // target shows that it was carried over.
    setMode(elsewhere / "tree/sub/run.sh", 0751);
    setModificationTime(elsewhere / "tree/sub/run.sh", 1200000000);
    // Set after the file was created, since each new entry changes the folder's modification time.
    // The move faces the same order: a folder's time set before its contents are written would be
    // lost.
    setModificationTime(elsewhere / "tree/sub", 1200000000);

    ASSERT_EQ(callPrinted("ZORV_FolderMove", {elsewhere / "tree", dir.path()}), "0") << lastError();
    EXPECT_EQ(holding(elsewhere / "tree"), "none");
    EXPECT_EQ(readFile(dir / "tree/sub/run.sh"), "#!/bin/sh\n");
    EXPECT_EQ(modeOf(dir / "tree/sub/run.sh"), 0751u);
    EXPECT_EQ(modificationTimeOf(dir / "tree/sub/run.sh"), 1200000000);
    EXPECT_EQ(modificationTimeOf(dir / "tree/sub"), 1200000000);
    EXPECT_EQ(holding(dir / "tree/link"), "link:sub/run.sh");
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

TEST_F(MoveAcrossFileSystems, AFileReplacesAFolderTarget) {
    TempDir dir;
    // The inner folder makes the target non-empty, so it can be neither removed by a plain rmdir
    // nor replaced by a plain rename of a file.
    makeFolders(dir / "holder/deep");
    TempDir elsewhere(other);
    writeFile(elsewhere / "a.txt", "a");

    ASSERT_EQ(callPrinted("ZORV_FileMove", {elsewhere / "a.txt", dir.path(), "Y", "holder"}), "0") << lastError();
    EXPECT_EQ(holding(dir / "holder"), "file:a");
    EXPECT_EQ(holding(elsewhere / "a.txt"), "none");
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

TEST(MoveAcrossFileSystemsAsNobody, ASourceThatCannotBeRemovedIsNotCopied) {
    if (!canRunAsNobody()) GTEST_SKIP() << "needs root to run a child as nobody";
    const std::string other = otherFileSystemRoot();
    if (other.empty()) GTEST_SKIP() << "no second writable file system";
    TempDir dir;
    makeFolders(dir / "dest");
    setMode(dir / "dest", 0777);
    TempDir elsewhere(other);
    makeFolders(elsewhere / "tree/locked");
    writeFile(elsewhere / "tree/first.txt", "first");
    writeFile(elsewhere / "tree/locked/kept.txt", "kept");
    // The top folder is open to everyone but the inner one is not, so first.txt could be removed
    // and kept.txt could not. A move that found this out only while removing would leave a full
    // copy and a source with parts gone.
    setMode(elsewhere / "tree", 0777);
    setMode(elsewhere / "tree/locked", 0755);

    auto r = runTessalineAsNobody({"call", "ZORV_FolderMove", elsewhere / "tree", dir / "dest"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "error -8011: Unable to move Permission denied\n");
    EXPECT_EQ(readFile(elsewhere / "tree/first.txt"), "first");
    EXPECT_EQ(readFile(elsewhere / "tree/locked/kept.txt"), "kept");
    EXPECT_EQ(holding(dir / "dest/tree"), "none");
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

} // namespace
} // namespace tessaline::test
