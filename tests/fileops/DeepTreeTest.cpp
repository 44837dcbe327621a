// Any depth: a chain of 3,000 folders (a path twice as long as the system
// takes) is copied, moved to another file system and back, and deleted by the
// real program under a limit of 256 open files, which a walk holding a
// descriptor or two per level would run out of half-way.
#include "FileopsTestSupport.h"
#include "MoveWhenOpened.h"
#include "TestSupport.h"

#include <cstdio>

namespace tessaline::test {
namespace {

constexpr int kLevels = 3000;

ProcessResult underFileLimit(const std::vector<std::string>& args) {
    return runTessalineUnder({"prlimit", "--nofile=256"}, args);
}

class DeepTree : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "needs prlimit (util-linux)";
        makeFolders(dir / "src");
        makeFolders(dir / "copy");
        makeDeepTree(dir / "src", kLevels, "bottom");
    }
    void TearDown() override {
        removeAnyDepth(dir / "src");
        removeAnyDepth(dir / "copy");
    }
    TempDir dir;
};

TEST_F(DeepTree, IsCopiedAndDeletedWhole) {
    auto r = underFileLimit({"call", "ZORV_FolderCopy", dir / "src/d", dir / "copy"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto copied = deepTreeLevels(dir / "copy");
    EXPECT_EQ(copied.levels, kLevels);
    EXPECT_EQ(copied.leaf, "bottom");

    r = underFileLimit({"call", "ZORV_FolderDelete", dir / "copy/d"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(holding(dir / "copy/d"), "none");
    EXPECT_EQ(deepTreeLevels(dir / "src").levels, kLevels);
}

TEST_F(DeepTree, IsMovedAcrossFileSystemsAndBackWhole) {
    const std::string other = otherFileSystemRoot();
    if (other.empty()) GTEST_SKIP() << "no second writable file system";
    TempDir elsewhere(other);

    auto r = underFileLimit({"call", "ZORV_FolderMove", dir / "src/d", elsewhere.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(holding(dir / "src/d"), "none");
    EXPECT_EQ(deepTreeLevels(elsewhere.path()).levels, kLevels);

    r = underFileLimit({"call", "ZORV_FolderMove", elsewhere / "d", dir / "copy"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(holding(elsewhere / "d"), "none");
    const auto back = deepTreeLevels(dir / "copy");
    EXPECT_EQ(back.levels, kLevels);
    EXPECT_EQ(back.leaf, "bottom");
    removeAnyDepth(elsewhere / "d");
}

// A walk deeper than the descriptors it keeps opens the folders far above again
// on its way back up, through "..": a folder moved out of the tree meanwhile is
// no longer below the one it left, and the copy fails cleanly instead of
// carrying on in the wrong place.
TEST(DeepTreeMovedMeanwhile, FailsTheCopyCleanly) {
    TempDir dir;
    makeFolders(dir / "src");
    makeFolders(dir / "copy");
    makeFolders(dir / "aside");
    makeDeepTree(dir / "src", 40, "bottom");
    std::string level = dir / "src";
    for (int i = 0; i < 40; ++i)
        level += "/d";
    for (int i = 0; i < 2000; ++i) // keeps the copy busy at the bottom
        writeFile(level + "/f" + std::to_string(i), "x");
    std::string sixth = dir / "src";
    for (int i = 0; i < 6; ++i)
        sixth += "/d";

    MoveWhenOpened mover(level, sixth, dir / "aside/d");
    auto r = runTessaline({"call", "ZORV_FolderCopy", dir / "src/d", dir / "copy"});
    ASSERT_TRUE(mover.finish());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "error -8010: Unable to copy A folder was moved while it was being worked on\n");
    EXPECT_EQ(deepTreeLevels(dir / "aside").levels, 35); // the moved part, whole
}

} // namespace
} // namespace tessaline::test
