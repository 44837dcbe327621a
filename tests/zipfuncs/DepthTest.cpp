// Trees deeper than PATH_MAX and than the descriptor limit: compressing,
// expanding and expanding over the same tree again take a bounded number of
// descriptors whatever the depth.
#include "ZipFuncsSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace tessaline::test::zipfuncs {
namespace {

// "level-name/" 410 times is longer than PATH_MAX (4,096), and more levels
// than the 256 descriptors the runs may have. (libarchive's expansion examines
// every component of every name, so its time grows with the square of the
// levels: few levels of long names.)
constexpr int kLevels = 410;
constexpr const char* kLevel = "level-name";

// root/level-name/.../level-name/bottom.txt, made and read one level at a time: no path of
// the tree is ever handed to the system whole.
void makeDeepTree(const std::string& root) {
    makeFolders(root);
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < kLevels; ++level) {
        ASSERT_EQ(::mkdirat(fd, kLevel, 0755), 0);
        const int below = ::openat(fd, kLevel, O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(below, 0);
        fd = below;
    }
    const int file = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT, 0644);
    ::close(fd);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "deep", 4), 4);
    ::close(file);
}

// The levels below `root` and what the bottom file holds.
std::pair<int, std::string> readDeepTree(const std::string& root) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    int levels = 0;
    while (fd >= 0) {
        const int below = ::openat(fd, kLevel, O_RDONLY | O_DIRECTORY);
        if (below < 0) break;
        ::close(fd);
        fd = below;
        ++levels;
    }
    std::string content;
    const int file = fd >= 0 ? ::openat(fd, "bottom.txt", O_RDONLY) : -1;
    char block[16];
    const ssize_t got = file >= 0 ? ::read(file, block, sizeof block) : -1;
    if (got > 0) content.assign(block, static_cast<std::size_t>(got));
    if (file >= 0) ::close(file);
    if (fd >= 0) ::close(fd);
    return {levels, content};
}

ProcessResult runWithFewDescriptors(const std::string& argument) {
    return runProgram({"prlimit", "--nofile=256", "/bin/sh", scriptPath()}, {}, argument);
}

// Names this deep are expanded by libarchive, which walks every component of
// every name it writes: the compressed tree is expanded once, and the merge
// over it is shown with an archive of one entry at the bottom.
TEST(DeepTree, LongerThanPathMaxIsCompressedAndExpandedWithFewDescriptors) {
    TempDir temp;
    makeDeepTree(temp / "Deep");
    const auto packed = runWithFewDescriptors(argumentFor("zip", temp / "Deep", temp / "Deep.zip"));
    ASSERT_EQ(packed.exitCode, kDone) << packed.err.substr(0, 300);
    const auto unpacked = runWithFewDescriptors(expandArgumentFor("unzip", temp / "Deep.zip", temp / "out"));
    ASSERT_EQ(unpacked.exitCode, kDone) << unpacked.err.substr(0, 300);
    EXPECT_EQ(readDeepTree(temp / "out/Deep"), std::pair(kLevels, std::string("deep")));

    // Over the tree it made: every level is merged into its twin.
    std::string bottom = "Deep/";
    for (int level = 0; level < kLevels; ++level)
        bottom += std::string(kLevel) + "/";
    writeHandmadeZip(temp / "bottom.zip", {{bottom + "bottom.txt", "deeper still"}});
    const auto merged = runWithFewDescriptors(expandArgumentFor("unzip", temp / "bottom.zip", temp / "out"));
    ASSERT_EQ(merged.exitCode, kDone) << merged.err.substr(0, 300);
    EXPECT_EQ(readDeepTree(temp / "out/Deep"), std::pair(kLevels, std::string("deeper still")));
    EXPECT_EQ(namesIn(temp / "out"), std::vector<std::string>{"Deep"}) << "no staging folder is left";
    // std::filesystem would need a descriptor a level to remove it.
    EXPECT_EQ(runProgram({"rm", "-rf", temp / "Deep", temp / "out"}).exitCode, 0);
}

} // namespace
} // namespace tessaline::test::zipfuncs
