// Which shared libraries the helper maps for each verb, as the dynamic loader
// itself reports them (LD_DEBUG=libs, one report a process): libarchive only
// when an archive is expanded through it (our own reader takes archives of
// stored and deflated entries; ZIPFUNCS_TEST_EXPANSION=libarchive sends one to
// libarchive's path), and a libarchive that cannot be loaded fails that
// expansion with its own status and the package to install, while the other
// verbs and our own reader never notice.
#include "ZipFuncsSupport.h"

#include <gtest/gtest.h>

namespace tessaline::test::zipfuncs {
namespace {

constexpr const char* kArchiveLibrary = "libarchive.so.13";

// What the loader wrote for the helper's process in `reports` (a folder of
// LD_DEBUG_OUTPUT files, one a process: the shell's and the helper's).
std::string helperLoaderReport(const std::string& reports) {
    std::string found;
    for (const auto& name : namesIn(reports)) {
        std::string report = readFile(reports + "/" + name);
        if (report.find("zipfuncs-helper") == std::string::npos) continue;
        EXPECT_TRUE(found.empty()) << "two loader reports name the helper";
        found = std::move(report);
    }
    EXPECT_FALSE(found.empty()) << "the loader wrote no report of the helper";
    return found;
}

struct VerbCase {
    const char* name;
    const char* verb;
    const char* password;
    const char* expansion; // the expansion's reader, "" for the one the archive gets
    bool mapsArchiveLibrary;
};

class HelperLibraries : public ::testing::TestWithParam<VerbCase> {};

TEST_P(HelperLibraries, AreMappedOnlyByTheVerbThatUsesThem) {
    const VerbCase& verb = GetParam();
    TempDir temp;
    writeFile(temp / "one.txt", "1");
    // The expansions read an archive of that file made beforehand, without the loader's report.
    const bool expands = std::string(verb.verb).starts_with("unzip");
    if (expands) {
        const auto made = runZipFuncs(
            argumentFor(*verb.password ? "zipencrypt" : "zip", temp / "one.txt", temp / "one.zip", verb.password));
        ASSERT_EQ(made.exitCode, kDone) << made.err;
    }
    const std::string argument = expands ? expandArgumentFor(verb.verb, temp / "one.zip", temp / "out", verb.password)
                                         : argumentFor(verb.verb, temp / "one.txt", temp / "one.out", verb.password);
    makeFolders(temp / "reports");
    std::vector<std::string> env{"LD_DEBUG=libs", "LD_DEBUG_OUTPUT=" + temp / "reports/ld"};
    if (*verb.expansion != '\0') env.push_back(std::string("ZIPFUNCS_TEST_EXPANSION=") + verb.expansion);
    const auto run = runProgram({"/bin/sh", scriptPath()}, env, argument);
    ASSERT_EQ(run.exitCode, kDone) << run.err;
    if (expands) {
        EXPECT_EQ(readFile(temp / "out/one.txt"), "1");
    }
    const std::string report = helperLoaderReport(temp / "reports");
    EXPECT_NE(report.find("libc.so.6"), std::string::npos) << "the report lists no library at all?\n" << report;
    EXPECT_EQ(report.find(kArchiveLibrary) != std::string::npos, verb.mapsArchiveLibrary) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Verbs, HelperLibraries,
    ::testing::Values(VerbCase{"compression", "zip", "", "", false},
                      VerbCase{"protectedCompression", "zipencrypt", "pw", "", false},
                      VerbCase{"encryption", "encrypt", "pw", "", false}, VerbCase{"expansion", "unzip", "", "", false},
                      VerbCase{"protectedExpansion", "unzipdecrypt", "pw", "", false},
                      VerbCase{"expansionByLibarchive", "unzip", "", "libarchive", true},
                      VerbCase{"protectedExpansionByLibarchive", "unzipdecrypt", "pw", "libarchive", true}),
    CaseName());

// A libarchive.so.13 that is no library at all, found first on the library
// path: an expansion through it ends with the status of a library that
// cannot start, naming the library and its package; compression and our own
// reader go on as before.
TEST(HelperLibraries, AnUnloadableLibarchiveFailsOnlyTheExpansion) {
    TempDir temp;
    makeFolders(temp / "lib");
    writeFile(temp / ("lib/" + std::string(kArchiveLibrary)), "not a library");
    writeFile(temp / "one.txt", "1");
    const std::vector<std::string> broken{"LD_LIBRARY_PATH=" + temp / "lib"};

    const auto made =
        runProgram({"/bin/sh", scriptPath()}, broken, argumentFor("zip", temp / "one.txt", temp / "one.zip"));
    ASSERT_EQ(made.exitCode, kDone) << made.err;

    const auto native =
        runProgram({"/bin/sh", scriptPath()}, broken, expandArgumentFor("unzip", temp / "one.zip", temp / "ours"));
    ASSERT_EQ(native.exitCode, kDone) << native.err;
    EXPECT_EQ(readFile(temp / "ours/one.txt"), "1");

    std::vector<std::string> throughLibarchive = broken;
    throughLibarchive.push_back("ZIPFUNCS_TEST_EXPANSION=libarchive");
    const auto run = runProgram({"/bin/sh", scriptPath()}, throughLibarchive,
                                expandArgumentFor("unzip", temp / "one.zip", temp / "out"));
    EXPECT_EQ(run.exitCode, kInternalFailure) << run.err;
    EXPECT_NE(run.err.find("expansion needs libarchive.so.13 (package libarchive13)"), std::string::npos) << run.err;
    EXPECT_FALSE(pathExists(temp / "out"));

    // The same archive expands through libarchive once the library path is the system's.
    const auto expanded = runProgram({"/bin/sh", scriptPath()}, {"ZIPFUNCS_TEST_EXPANSION=libarchive"},
                                     expandArgumentFor("unzip", temp / "one.zip", temp / "out"));
    ASSERT_EQ(expanded.exitCode, kDone) << expanded.err;
    EXPECT_EQ(readFile(temp / "out/one.txt"), "1");
}

} // namespace
} // namespace tessaline::test::zipfuncs
