// Any depth: a chain of 3,000 folders (a path twice as long as the system
// takes) is copied, moved to another file system and back, and deleted by the
// real program under a limit of 256 open files, which a walk holding a
// descriptor or two per level would run out of half-way.
#include "FileopsTestSupport.h"
#include "TestSupport.h"

#include <unistd.h>

namespace tessaline::test {
namespace {

constexpr int kLevels = 3000;

ProcessResult underFileLimit(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"prlimit", "--nofile=256", programPath(), "--bundle", bundlePath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv);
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
    ::setenv("TMPDIR", other.c_str(), 1);
    TempDir elsewhere;
    ::unsetenv("TMPDIR");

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

} // namespace
} // namespace tessaline::test
