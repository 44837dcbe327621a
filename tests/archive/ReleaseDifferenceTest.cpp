// The bridge's step log in the two releases, from this test's own copy of the
// plug-in code: release 5.0.2.1's ZipAFile writes its steps while a log object
// exists; release 5.0.2.0's writes none.
#include "StandInBundle.h"

#include "archive/ArchiveBridge.h"
#include "log/PluginLogger.h"

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace tessaline::test;

namespace {

TEST(ReleaseDifference, ZipAFileStepLinesBelongToRelease5021Only) {
    TempDir dir;
    const std::string bundle = makeStandInBundle(dir);
    ::setenv("ZIPFUNCS_RECORD", (dir / "recorded").c_str(), 1);
    writeFile(dir / "notes.txt", "x");
    const std::string logPath = dir / "LogFile.txt";
    auto logger = std::make_unique<PluginLogger>("TEST", logPath);
    m_pl = logger.get();

    const std::u16string source = tessaline::toUtf16(dir / "notes.txt");
    const std::u16string destination = tessaline::toUtf16(dir / "notes.zip");
    EXPECT_EQ(ZipAFile(source, destination, bundle), 0);
    EXPECT_EQ(ZipAFolder(source, destination, bundle), 0);
    m_pl = nullptr;

    std::vector<std::string> lines;
    std::istringstream in(readFile(logPath));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(17));
#if defined(TESSALINE_RELEASE_5020)
    EXPECT_EQ(lines, std::vector<std::string>{"\t************* SESSION STARTED *************"});
#else
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[1], "\tFUNCTION ENTER: ZipAFile");
    EXPECT_EQ(lines.back(), "\tFUNCTION EXIT: ZipAFile");
#endif
    EXPECT_EQ(readFile(dir / "recorded"), "zip|" + dir.path() + "/|" + dir.path() + "/|notes.txt|notes.zip");
}

} // namespace
