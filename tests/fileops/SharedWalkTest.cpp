// Folder copies and deletes share subtrees among threads: a tree wide at the
// top and deep below (subtrees handed out far down, walks deeper than the levels
// they keep open) is copied exactly and deleted whole by the real program under
// a limit of 64 open files for the whole process; and a failure met in any one
// walk stops the whole operation with that cause, leaves nothing at the target,
// and nothing of the operation runs on after its answer.
#include "FileopsTestSupport.h"
#include "SystemCallFaults.h"
#include "TestSupport.h"
#include "TreeSnapshot.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace tessaline::test {
namespace {

namespace fs = std::filesystem;

constexpr int kChainLevels = 300;

// Eight folders of 30 files and three subfolders each; a link and a read-only
// folder among them; below the first, a chain of 300 folders with a file on
// every level and a side folder on every 25th.
void buildWideAndDeep(const std::string& top) {
    for (int w = 0; w < 8; ++w) {
        const std::string folder = top + "/w" + std::to_string(w);
        for (int s = 0; s < 3; ++s) {
            makeFolders(folder + "/s" + std::to_string(s));
            for (int f = 0; f < 10; ++f)
                writeFile(folder + "/s" + std::to_string(s) + "/f" + std::to_string(f), "sub " + std::to_string(f));
        }
        for (int f = 0; f < 30; ++f)
            writeFile(folder + "/file" + std::to_string(f), "w" + std::to_string(w) + " file " + std::to_string(f));
    }
    makeSymlink("file0", top + "/w1/link");
    makeFolders(top + "/w2/readonly");
    writeFile(top + "/w2/readonly/kept", "kept");
    setMode(top + "/w2/readonly", 0555);
    std::string level = top + "/w0";
    for (int i = 0; i < kChainLevels; ++i) {
        level += "/c";
        makeFolders(level);
        writeFile(level + "/f", "level " + std::to_string(i));
        if (i % 25 != 0) continue;
        makeFolders(level + "/side");
        for (int f = 0; f < 5; ++f)
            writeFile(level + "/side/f" + std::to_string(f), "side");
    }
}

ProcessResult underSixtyFourFiles(const std::vector<std::string>& args) {
    return runTessalineUnder({"prlimit", "--nofile=64"}, args);
}

TEST(SharedWalk, AWideAndDeepTreeIsCopiedExactlyAndDeletedWholeWithinSixtyFourFiles) {
    if (::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "needs prlimit (util-linux)";
    TempDir dir;
    buildWideAndDeep(dir / "src/tree");
    makeFolders(dir / "copy");
    const TreeSnapshot source = snapshotOf(dir / "src/tree");

    auto r = underSixtyFourFiles({"call", "ZORV_FolderCopy", dir / "src/tree", dir / "copy"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(differences(source, snapshotOf(dir / "copy/tree")), "");
    EXPECT_EQ(modeOf(dir / "copy/tree/w2/readonly"), 0555u);
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});

    r = underSixtyFourFiles({"call", "ZORV_FolderDelete", dir / "copy/tree"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(holding(dir / "copy/tree"), "none");
    EXPECT_EQ(differences(source, snapshotOf(dir / "src/tree")), "");
}

class SharedWalkFailure : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        faults.emplace();
        ASSERT_TRUE(faults->available());
        buildWideAndDeep(dir / "src/tree");
        makeFolders(dir / "dst");
        before = snapshotOf(dir / "src/tree");
    }
    void TearDown() override {
        faults.reset();
        PluginTest::TearDown();
    }

    // Calls the function with the `nth` call named `callName` failing with `error`;
    // the fault must be met once, and nothing of the operation may run after its answer.
    void callFailing(const std::string& function, const std::vector<std::string>& args, const char* callName, int nth,
                     int error) {
        const int64_t injected = faults->faultsInjected();
        faults->failNth(nth, error, callName);
        answer = call(function, args);
        const int64_t callsAtAnswer = faults->callsMade();
        faults->clear();
        EXPECT_EQ(faults->faultsInjected() - injected, 1);
        now = snapshotOf(dir / "src/tree");
        EXPECT_EQ(faults->callsMade(), callsAtAnswer) << "a walk ran on after the answer";
    }

    TempDir dir;
    std::optional<SystemCallFaults> faults;
    TreeSnapshot before, now;
    Value answer;
};

TEST_F(SharedWalkFailure, OneFailedFileStopsTheCopyWithItsCauseAndLeavesNothing) {
    // The tree's only link, in one of the folders handed out.
    callFailing("ZORV_FolderCopy", {dir / "src/tree", dir / "dst"}, "symlinkat", 1, ENOSPC);
    EXPECT_ZORV_ERROR(answer, -8010);
    EXPECT_EQ(lastError(), std::string("Unable to copy ") + std::strerror(ENOSPC));
    EXPECT_TRUE(fs::is_empty(dir / "dst")) << "the copy is built under a hidden name and placed when whole";
    EXPECT_EQ(differences(before, now), "");
}

TEST_F(SharedWalkFailure, OneFailedRemovalStopsTheDeleteWithItsCauseAndLeavesTheRestWhole) {
    callFailing("ZORV_FolderDelete", {dir / "src/tree"}, "unlinkat", 60, EIO);
    EXPECT_ZORV_ERROR(answer, -8013);
    EXPECT_EQ(lastError(), std::string("Unable to delete ") + std::strerror(EIO));
    size_t changed = 0;
    for (const auto& [path, holds] : now) {
        const auto it = before.find(path);
        if (it == before.end() || it->second != holds) ++changed;
    }
    EXPECT_EQ(changed, 0u) << "what is left is as it was";
    // Every walk stops at its next entry: far less than the tree goes.
    EXPECT_GT(now.size(), before.size() / 2) << before.size() << " items before, " << now.size() << " left";
}

} // namespace
} // namespace tessaline::test
