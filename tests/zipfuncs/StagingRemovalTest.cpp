// A failed expansion by a user who is not root takes its staging folder away
// whole, even where the archive made folders in it that their owner may not
// write (0555) or may not even enter (0000): through the real ZipFuncs.sh and
// helper, run as user nobody.
#include "ZipFuncsSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tessaline::test::zipfuncs {
namespace {

TEST(StagingFolder, WithTheArchivesClosedFoldersGoesWhenTheExpansionFails) {
    if (!canRunAsNobody()) GTEST_SKIP() << "needs root and setpriv to run the helper as nobody";
    TempDir temp;
    // Box/ holds a file, "thing", that meets a folder of the destination, and
    // two folders with a file each, one only readable, one closed to all.
    makeFolders(temp / "Box/readable");
    makeFolders(temp / "Box/closed");
    writeFile(temp / "Box/readable/inside.txt", "readable\n");
    writeFile(temp / "Box/closed/inside.txt", "closed\n");
    writeFile(temp / "Box/thing", "a file named thing\n");
    ::chmod((temp / "Box/readable").c_str(), 0555);
    ::chmod((temp / "Box/closed").c_str(), 0);
    ASSERT_EQ(runZipFuncs(argumentFor("zip", temp / "Box", temp / "closed.zip")).exitCode, kDone);
    ::chmod((temp / "closed.zip").c_str(), 0644);

    makeFolders(temp / "dest/Box/thing");
    for (const char* item : {"dest", "dest/Box", "dest/Box/thing"})
        ASSERT_EQ(::chown((temp / item).c_str(), 65534, 65534), 0);
    const ProcessResult run =
        runProgram({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "/bin/sh", scriptPath()},
                   {"HOME=/nonexistent"}, expandArgumentFor("unzip", temp / "closed.zip", temp / "dest"));
    EXPECT_EQ(run.exitCode, kDestinationInTheWay) << run.err;
    EXPECT_EQ(namesIn(temp / "dest"), std::vector<std::string>{"Box"}) << "the staging folder stayed";
    EXPECT_EQ(namesIn(temp / "dest/Box"), std::vector<std::string>{"thing"});
}

} // namespace
} // namespace tessaline::test::zipfuncs
