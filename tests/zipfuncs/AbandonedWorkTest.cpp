// What a killed archive call leaves: the helper's work items say which process
// made them, and the next archive call into that folder takes away those of a
// process that is gone, never those of one that still runs, nor anything that
// only looks like one.
#include "ZipFuncsSupport.h"

#include "platform/work/WorkMaker.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tessaline::test::zipfuncs {
namespace {

bool isHelperWork(const std::string& name) { return name.find(".zipfuncs-") != std::string::npos; }

// The script run under strace, which kills the helper at its first rename of any form.
ProcessResult runKilledAtTheFirstRename(const std::string& argument) {
    return runProgram({"strace", "-f", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2", "-e",
                       "inject=rename,renameat,renameat2:signal=SIGKILL", "/bin/sh", scriptPath()},
                      {}, argument);
}

std::vector<std::string> helperWorkIn(const std::string& folder) {
    std::vector<std::string> names = namesIn(folder);
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return !isHelperWork(n); }),
                names.end());
    return names;
}

class AbandonedWork : public PluginTest {};

TEST_F(AbandonedWork, OfAKilledExpansionIsTakenAwayByTheNextExpansionThereAndALiveMakersStays) {
    if (findTool({"strace"}).empty()) GTEST_SKIP() << "strace is not installed";
    TempDir temp;
    makeSampleTree(temp / "Photos");
    ASSERT_EQ(runZipFuncs(argumentFor("zip", temp / "Photos", temp / "Photos.zip")).exitCode, kDone);
    makeFolders(temp / "out");

    // Killed at its first rename, the staging folder complete and nothing in place yet.
    const ProcessResult killed =
        runKilledAtTheFirstRename(expandArgumentFor("unzip", temp / "Photos.zip", temp / "out"));
    ASSERT_NE(killed.exitCode, kDone) << "strace could not kill the helper: " << killed.err;
    const std::vector<std::string> leftover = helperWorkIn(temp / "out");
    ASSERT_EQ(leftover.size(), 1u) << "the killed run leaves its staging folder";

    // Work of a process that still runs (this one), and names that only look like work.
    const std::string live = ".Photos.zip.zipfuncs-" + platform::thisWorkMaker() + ".0123456789ab";
    writeFile(temp.path() + "/out/" + live, "still being written");
    const std::vector<std::string> lookAlikes = {".old.zipfuncs-Ab12Cd", ".zipfuncs-notamaker.0123456789ab",
                                                 "plain.zipfuncs-0-0-0-1-1.0123456789ab"};
    for (const std::string& name : lookAlikes)
        writeFile(temp.path() + "/out/" + name, "the user's own");

    EXPECT_EQ(call("ZORV_ExpandFile", {temp / "Photos.zip", temp.path() + "/out/"}).printed(), "0") << lastError();
    std::vector<std::string> expected = {live};
    expected.insert(expected.end(), lookAlikes.begin(), lookAlikes.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(helperWorkIn(temp / "out"), expected) << "only the killed run's staging folder is taken away";
    EXPECT_EQ(readFile(temp.path() + "/out/" + live), "still being written");
    EXPECT_EQ(snapshot(temp / "out/Photos"), snapshot(temp / "Photos"));
}

TEST_F(AbandonedWork, OfAKilledCompressionIsTakenAwayByTheNextCompressionThere) {
    if (findTool({"strace"}).empty()) GTEST_SKIP() << "strace is not installed";
    TempDir temp;
    makeSampleTree(temp / "Photos");
    makeFolders(temp / "out");
    // Killed as it commits: the archive is whole under its work name.
    const ProcessResult killed =
        runKilledAtTheFirstRename(argumentFor("zip", temp / "Photos", temp / "out/Photos.zip"));
    ASSERT_NE(killed.exitCode, kDone) << killed.err;
    ASSERT_EQ(helperWorkIn(temp / "out").size(), 1u) << "the killed run leaves its temporary archive";

    EXPECT_EQ(call("ZORV_CompressFile", {temp / "Photos", temp / "out/Photos.zip"}).printed(), "0") << lastError();
    EXPECT_EQ(namesIn(temp / "out"), std::vector<std::string>{"Photos.zip"});
}

} // namespace
} // namespace tessaline::test::zipfuncs
