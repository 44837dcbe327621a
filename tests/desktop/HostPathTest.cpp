// The host's path: the folder of the tessaline program, the same on every call.
#include "TestSupport.h"

#include <filesystem>

namespace tessaline::test {
namespace {

// Compares what ZORV_GetFileMakerPath prints with the resolved folder of the program under test:
// twice in one script, then through a symbolic link to the program. A last case calls the step
// inside the test process with a parameter, which must fail.
TEST(HostPath, NamesTheFolderOfTheHostProgramOnEveryCall) {
    const std::string folder = std::filesystem::canonical(programPath()).parent_path().string();
    const ProcessResult r =
        runTessaline({"run", "-"}, {}, "ZORV_GetFileMakerPath\nZORV_GetFileMakerPath\nZORV_GetLastError\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, folder + "\n" + folder + "\nSuccess\n");
    // Together with the equality above, this shows that the answer has no trailing slash.
    EXPECT_NE(folder.back(), '/');
}

TEST(HostPath, FollowsALinkToTheProgram) {
    TempDir scratch;
    // The target is made absolute, since a relative one would be looked up from the scratch
    // folder.
    std::filesystem::create_symlink(std::filesystem::canonical(programPath()), scratch / "tessaline");
    const ProcessResult r =
        runProgram({scratch / "tessaline", "--bundle", bundlePath(), "call", "ZORV_GetFileMakerPath"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::filesystem::canonical(programPath()).parent_path().string() + "\n");
}

class HostPathCount : public PluginTest {};

TEST_F(HostPathCount, AnyParameterFails) {
    EXPECT_ZORV_ERROR(host.callStep("ZORV_GetFileMakerPath", {Value::fromUtf8("")}).result, -3);
    EXPECT_EQ(lastError(), "Invalid Number of Parameters");
}

} // namespace
} // namespace tessaline::test
