// `cmake --install` under a temporary prefix: the usual places, relative
// RUNPATHs, and an installed program that finds its installed bundle and runtime
// by itself, also after the whole tree is moved elsewhere.
#include "TestSupport.h"

#include <filesystem>

namespace tessaline::test {
namespace {

namespace fs = std::filesystem;

// The folder of the installed tree: made once for the suite, removed at exit.
TempDir& installRoot() {
    static TempDir root;
    return root;
}

class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto r = runProgram(
            {TESSALINE_CMAKE_COMMAND, "--install", TESSALINE_BUILD_DIR, "--prefix", installRoot() / "prefix"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        // Moved whole: nothing may lead back to the prefix it was installed under.
        fs::rename(installRoot() / "prefix", installRoot() / "moved");
    }
    static std::string moved(const std::string& path) { return installRoot() / ("moved/" + path); }
};

TEST_F(Installed, PutsEachPartInItsUsualPlace) {
    for (const char* path :
         {"bin/tessaline", "lib/tessaline/runtime/libfmxhost.so.5",
          "lib/tessaline/Tessaline.fmplugin/Contents/Linux/Tessaline.so",
          "lib/tessaline/Tessaline.fmplugin/Contents/Resources/ZipFuncs.sh",
          "lib/tessaline/Tessaline.fmplugin/Contents/Resources/zipfuncs-helper",
          "lib/tessaline/Tessaline.fmplugin/Contents/Resources/en.lproj/ZORVTessaline.strings",
          "lib/tessaline/Tessaline.fmplugin/Contents/Resources/de.lproj/ZORVTessaline.strings",
          "share/man/man1/tessaline.1.gz", "share/bash-completion/completions/tessaline",
          "share/doc/tessaline/README.md", "share/doc/tessaline/copyright", "share/doc/tessaline/changelog.gz",
          "share/doc/tessaline/functions.md", "share/doc/tessaline/examples/tour.tsl"}) {
        EXPECT_TRUE(pathExists(moved(path))) << path;
    }
    EXPECT_FALSE(pathExists(moved("lib/tessaline/runtime/libfmxhost.so"))) << "no development link";
    EXPECT_FALSE(pathExists(moved("share/man/man1/tessaline.1"))) << "the man page is compressed";
}

TEST_F(Installed, RunsTheTourWithItsOwnBundleAndRuntime) {
    TempDir tmp;
    auto r = runProgram({moved("bin/tessaline"), "tour"}, {"TESSALINE_BUNDLE=", "LD_LIBRARY_PATH=", "LD_DEBUG=files",
                                                           "TMPDIR=" + tmp.path(), "DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("> ZORV_Version ( \"long\" )\n  Tessaline "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("> ZORV_CompressFile"), std::string::npos) << r.out;
    // The dynamic loader's own account of what it loaded.
    EXPECT_NE(r.err.find("calling init: " + moved("bin/../lib/tessaline/runtime/libfmxhost.so.5")), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("file=" + moved("lib/tessaline/Tessaline.fmplugin/Contents/Linux/Tessaline.so")),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find(TESSALINE_BUILD_DIR "/lib"), std::string::npos) << "nothing from the build tree";
}

TEST_F(Installed, TheManPageAndCompletionAreWellFormed) {
    auto man =
        runProgram({"man", "--warnings", "-l", "-Tutf8", moved("share/man/man1/tessaline.1.gz")}, {"MANWIDTH=80"});
    if (man.exitCode == 127) GTEST_SKIP() << "man is not installed";
    EXPECT_EQ(man.exitCode, 0) << man.err;
    EXPECT_NE(man.out.find("tessaline"), std::string::npos);
    auto bash = runProgram({"bash", "-n", moved("share/bash-completion/completions/tessaline")});
    EXPECT_EQ(bash.exitCode, 0) << bash.err;
}

TEST_F(Installed, TheCompletionOffersVerbsAndTheInstalledFunctions) {
    // The completion function called as bash calls it, for "tessaline c" and "tessaline call ZORV_FileC".
    const std::string script =
        "source \"$0\"\n"
        "COMP_WORDS=(tessaline c); COMP_CWORD=1; _tessaline 2>/dev/null; echo \"${COMPREPLY[*]}\"\n"
        "COMP_WORDS=(tessaline call ZORV_FileC); COMP_CWORD=2; _tessaline 2>/dev/null\n"
        "echo \"${COMPREPLY[*]}\"\n";
    auto r = runProgram({"bash", "-c", script, moved("share/bash-completion/completions/tessaline")},
                        {"PATH=" + moved("bin") + ":/usr/bin:/bin", "TESSALINE_BUNDLE="});
    EXPECT_EQ(r.out, "call\nZORV_FileCopy\n") << r.err;
}

} // namespace
} // namespace tessaline::test
