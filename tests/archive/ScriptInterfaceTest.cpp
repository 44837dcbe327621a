// The interface of the real ZipFuncs.sh and its helper as docs/archive.md
// states it: the request on standard input, no operand, the shell by its
// full path.
#include "TestSupport.h"

#include <string>

using namespace tessaline::test;

namespace {

std::string resources() { return bundlePath() + "/Contents/Resources/"; }

class ScriptInterface : public ::testing::Test {
protected:
    void SetUp() override { writeFile(work / "notes.txt", "some notes\n"); }
    std::string request() const { return "zip|" + work.path() + "/|" + work.path() + "/|notes.txt|notes.zip"; }
    TempDir work;
};

TEST_F(ScriptInterface, TakesItsRequestOnStandardInput) {
    const ProcessResult r = runProgram({"/bin/sh", resources() + "ZipFuncs.sh"}, {}, request());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(pathExists(work / "notes.zip"));
}

// A request given as an operand would stand on a command line: refused, and
// nothing read or made, by the script and by the helper alike.
TEST_F(ScriptInterface, RefusesARequestGivenAsAnOperand) {
    for (const std::string& program : {resources() + "ZipFuncs.sh", resources() + "zipfuncs-helper"}) {
        std::vector<std::string> argv{program, request()};
        if (program.ends_with(".sh")) argv.insert(argv.begin(), "/bin/sh");
        const ProcessResult r = runProgram(argv, {}, request());
        EXPECT_EQ(r.exitCode, 64) << program;
        EXPECT_NE(r.err.find("standard input"), std::string::npos) << r.err;
        EXPECT_FALSE(pathExists(work / "notes.zip")) << program;
    }
}

} // namespace
