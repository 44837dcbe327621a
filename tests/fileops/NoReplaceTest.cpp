// The operations never replace an item that stands at their target when they
// were not asked to, even one that appeared after the functions' own target
// test: every creation is exclusive. The late item is simulated by making it
// before calling the operations directly (the functions' target test would
// otherwise see it first).
#include "FileopsTestSupport.h"
#include "TestSupport.h"

#include "fileops/ItemTransfer.h"
#include "platform/FileOperations.h"

namespace tessaline::test {
namespace {

class NoReplace : public ::testing::Test {
protected:
    void SetUp() override {
        makeFolders(dir / "src/tree");
        writeFile(dir / "src/a.txt", "new");
        writeFile(dir / "src/tree/t.txt", "t");
        makeFolders(dir / "dest/empty");
        writeFile(dir / "dest/late.txt", "late");
    }
    void expectRefused(const platform::Status& outcome) {
        EXPECT_FALSE(outcome.ok());
        EXPECT_TRUE(outcome.targetExists());
        EXPECT_EQ(outcome.message(), "File exists");
        EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
    }
    TempDir dir;
};

TEST_F(NoReplace, ACopyOntoALateFileKeepsIt) {
    expectRefused(copyFileTo(dir / "src/a.txt", dir / "dest/late.txt", false));
    EXPECT_EQ(holding(dir / "dest/late.txt"), "file:late");
}

TEST_F(NoReplace, AMoveOntoALateFileKeepsBoth) {
    expectRefused(moveItemTo(dir / "src/a.txt", dir / "dest/late.txt", false));
    EXPECT_EQ(holding(dir / "dest/late.txt"), "file:late");
    EXPECT_EQ(holding(dir / "src/a.txt"), "file:new");
}

TEST_F(NoReplace, AFolderMoveOntoALateEmptyFolderKeepsIt) {
    // A plain rename would silently replace an empty folder.
    expectRefused(moveItemTo(dir / "src/tree", dir / "dest/empty", false));
    EXPECT_EQ(holding(dir / "dest/empty"), "folder");
    EXPECT_EQ(holding(dir / "dest/empty/t.txt"), "none");
    EXPECT_EQ(holding(dir / "src/tree/t.txt"), "file:t");
}

TEST_F(NoReplace, AFolderCopyOntoALateFolderOrFileKeepsIt) {
    expectRefused(copyFolderTo(dir / "src/tree", dir / "dest/empty"));
    EXPECT_EQ(holding(dir / "dest/empty/t.txt"), "none");
    expectRefused(copyFolderTo(dir / "src/tree", dir / "dest/late.txt"));
    EXPECT_EQ(holding(dir / "dest/late.txt"), "file:late");
}

TEST_F(NoReplace, ACreationOntoALateFolderFails) { expectRefused(platform::createFolder(dir / "dest/empty", true)); }

TEST_F(NoReplace, AMoveAcrossFileSystemsOntoALateItemKeepsItAndTheSource) {
    const std::string other = otherFileSystemRoot();
    if (other.empty()) GTEST_SKIP() << "no second writable file system";
    TempDir elsewhere(other);
    writeFile(elsewhere / "a.txt", "new");
    makeFolders(elsewhere / "tree");

    expectRefused(moveItemTo(elsewhere / "a.txt", dir / "dest/late.txt", false));
    EXPECT_EQ(holding(dir / "dest/late.txt"), "file:late");
    EXPECT_EQ(holding(elsewhere / "a.txt"), "file:new");
    expectRefused(moveItemTo(elsewhere / "tree", dir / "dest/empty", false));
    EXPECT_EQ(holding(elsewhere / "tree"), "folder");
}

TEST_F(NoReplace, WithReplaceOnTheLateItemIsReplaced) {
    const platform::Status copied = copyFileTo(dir / "src/a.txt", dir / "dest/late.txt", true);
    EXPECT_TRUE(copied.ok()) << copied.message();
    EXPECT_EQ(holding(dir / "dest/late.txt"), "file:new");
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

} // namespace
} // namespace tessaline::test
