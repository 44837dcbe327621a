// The six functions through the `tessaline` program with the real script and
// helper: what a solution sees.
#include "ZipFuncsSupport.h"

#include <gtest/gtest.h>

namespace tessaline::test::zipfuncs {
namespace {

// Runs each function as its own `tessaline` process and judges the exit code, both output streams
// and the files left on disk. Success is exit code 0 with "0" on a line; a refusal is exit code 1
// with an error number in the error stream. Round trips compare what comes back with the source,
// and refusals check that nothing was added or replaced. Each test has its own temporary folder,
// but the calls inside a test depend on their order, as later ones read the archives made by
// earlier ones.
constexpr const char* kPassword = "end|to end 'pass' ;$(x)";

ProcessResult call(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"call"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runTessaline(argv);
}

// A macro, so that a failure is reported at the line of the test that made the call. The argument
// is stored first because it starts a process and must be evaluated once only.
#define EXPECT_ANSWERS_ZERO(run)                                                                                       \
    do {                                                                                                               \
        const auto result_ = (run);                                                                                    \
        EXPECT_EQ(result_.exitCode, 0) << result_.err;                                                                 \
        EXPECT_EQ(result_.out, "0\n") << result_.err;                                                                  \
    } while (0)

TEST(EndToEnd, CompressAndExpandAFolder) {
    TempDir temp;
    makeSampleTree(temp / "Photos");
    EXPECT_ANSWERS_ZERO(call({"ZORV_CompressFile", temp / "Photos", temp / "Photos.zip"}));
    EXPECT_ANSWERS_ZERO(call({"ZORV_ExpandFile", temp / "Photos.zip", temp / "out/"}));
    EXPECT_EQ(snapshot(temp / "out/Photos"), snapshot(temp / "Photos"));
}

TEST(EndToEnd, ProtectAndUnprotectAFolderAndRefuseAWrongPassword) {
    TempDir temp;
    makeSampleTree(temp / "Photos");
    // The password holds a bar, spaces, quotes, a semicolon and $(x), so one that is split or
    // expanded by a shell on the way would no longer match.
    EXPECT_ANSWERS_ZERO(call({"ZORV_CompressAndEncrypt", temp / "Photos", temp / "Photos.zip", kPassword}));
    // Tried before the right password: "out" does not exist yet, so the check below can tell that
    // the refused call did not create it.
    const auto wrong = call({"ZORV_DecryptAndExpand", temp / "Photos.zip", temp / "out/", "not it"});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.err.find("error -8025"), std::string::npos) << wrong.err;
    EXPECT_NE(wrong.err.find("Invalid password provided"), std::string::npos) << wrong.err;
    EXPECT_FALSE(pathExists(temp / "out"));
    EXPECT_ANSWERS_ZERO(call({"ZORV_DecryptAndExpand", temp / "Photos.zip", temp / "out/", kPassword}));
    EXPECT_EQ(snapshot(temp / "out/Photos"), snapshot(temp / "Photos"));
}

TEST(EndToEnd, EncryptAndDecryptAFileAndRefuseAWrongPassword) {
    const RealWorkFactor realWorkFactor; // as a user's call derives its key
    TempDir temp;
    writeFile(temp / "letter.txt", "Dear reader,\n");
    EXPECT_ANSWERS_ZERO(call({"ZORV_EncryptFile", temp / "letter.txt", temp / "letter.age", kPassword}));
    const auto wrong = call({"ZORV_DecryptFile", temp / "letter.age", temp / "back.txt", "not it"});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.err.find("error -8020"), std::string::npos) << wrong.err;
    EXPECT_NE(wrong.err.find("Invalid password provided"), std::string::npos) << wrong.err;
    EXPECT_FALSE(pathExists(temp / "back.txt"));
    EXPECT_ANSWERS_ZERO(call({"ZORV_DecryptFile", temp / "letter.age", temp / "back.txt", kPassword}));
    EXPECT_EQ(readFile(temp / "back.txt"), "Dear reader,\n");
}

TEST(EndToEnd, AHostileArchiveIsAnExpansionFailureAndWritesNothing) {
    TempDir temp;
    // The harmless entry stands first, so an expansion that judged names only while writing would
    // already have left ok.txt behind.
    writeRawZip(temp / "hostile.zip", {{"ok.txt", "fine"}, {"../escaped.txt", "bad"}});
    const auto run = call({"ZORV_ExpandFile", temp / "hostile.zip", temp / "out/"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("error -8023"), std::string::npos) << run.err;
    // Covers "out" as well as escaped.txt, which "out/../escaped.txt" would put right here.
    EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"hostile.zip"});
}

TEST(EndToEnd, AnArchiveWithOneNameTwiceIsAnExpansionFailureAndMovesNothing) {
    TempDir temp;
    writeHandmadeZip(temp / "twice.zip", {{"report.txt", "first"}, {"report.txt", "second"}});
    makeFolders(temp / "out");
    // A third content, so that either entry reaching the folder would show.
    writeFile(temp / "out/report.txt", "mine");
    const auto run = call({"ZORV_ExpandFile", temp / "twice.zip", temp / "out/"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("error -8023"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(temp / "out/report.txt"), "mine");
    EXPECT_EQ(namesIn(temp / "out"), std::vector<std::string>{"report.txt"});
}

} // namespace
} // namespace tessaline::test::zipfuncs
