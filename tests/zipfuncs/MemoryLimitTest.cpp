// Under a limit on its address space (prlimit --as) the helper either does
// the work or ends with the status for memory, 70, having removed what it
// made; through the host each function then answers its usual failure
// number. Several limits, so that the failure falls at different steps: no
// thread to be had, threads but no heap for them, a block that cannot be read
// or deflated, the memory scrypt needs.
#include "ZipFuncsSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace tessaline::test::zipfuncs {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "limit|ed 'pass'";
constexpr long long kLimits[] = {60'000'000, 120'000'000, 200'000'000, 400'000'000};

// 8 MiB of text that deflates, in blocks that go through the threads.
std::string sampleText() {
    std::string text;
    std::uint64_t x = 0x2545f4914f6cdd1dull;
    while (text.size() < (8u << 20)) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        text += "line " + std::to_string(x % 100000) + " of a long report\n";
    }
    return text;
}

// Every work item left anywhere below `root`: the helper's temporary outputs
// (".NAME.zipfuncs-XXXXXX") and staging folders (".zipfuncs-XXXXXX").
std::vector<std::string> workItemsBelow(const std::string& root) {
    std::vector<std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (item.path().filename().string().find(".zipfuncs-") != std::string::npos)
            found.push_back(item.path().string());
    return found;
}

struct LimitCase {
    const char* function;
    const char* verb;
    const char* source;      // in the test's folder
    const char* destination; // the output (a folder for the expansions)
    bool expands;
    bool withPassword;
    const char* failureNumber; // what the function answers when the helper fails
};

class UnderAMemoryLimit : public ::testing::TestWithParam<LimitCase> {
protected:
    const RealWorkFactor realWorkFactor; // scrypt's 256 MiB is part of what a verb needs
    void SetUp() override {
#if defined(TESSALINE_SANITIZED)
        GTEST_SKIP() << "the helper under AddressSanitizer needs more address space than the limits leave";
#endif
        if (::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "needs prlimit (util-linux)";
        text = sampleText();
        writeFile(temp / "report.txt", text);
        // The input of the case, made without a limit.
        const std::string source = GetParam().source;
        std::string making;
        if (source == "plain.zip") making = argumentFor("zip", temp / "report.txt", temp / source);
        if (source == "protected.zip")
            making = argumentFor("zipencrypt", temp / "report.txt", temp / source, kPassword);
        if (source == "report.age") making = argumentFor("encrypt", temp / "report.txt", temp / source, kPassword);
        if (!making.empty()) {
            ASSERT_EQ(runZipFuncs(making).exitCode, kDone);
        }
    }

    // The output is either whole or absent.
    void expectWholeOrAbsent(bool made) {
        const LimitCase& c = GetParam();
        const std::string output = temp / c.destination;
        if (!made) {
            EXPECT_FALSE(pathExists(output)) << "a failure made " << output;
            return;
        }
        if (c.expands) {
            EXPECT_EQ(readFile(output + "/report.txt"), text);
        } else if (std::string(c.verb) == "decrypt") {
            EXPECT_EQ(readFile(output), text);
        } else {
            EXPECT_TRUE(pathExists(output));
        }
    }

    void removeOutput() { fs::remove_all(temp / GetParam().destination); }

    std::string argument() const {
        const LimitCase& c = GetParam();
        const std::string password = c.withPassword ? kPassword : "";
        return c.expands ? expandArgumentFor(c.verb, temp / c.source, temp / c.destination, password)
                         : argumentFor(c.verb, temp / c.source, temp / c.destination, password);
    }

    TempDir temp;
    std::string text;
};

TEST_P(UnderAMemoryLimit, TheHelperSucceedsOrEndsWithStatus70AndLeavesNothing) {
    for (const long long limit : kLimits) {
        SCOPED_TRACE("prlimit --as=" + std::to_string(limit));
        const auto run =
            runProgram({"prlimit", "--as=" + std::to_string(limit), "/bin/sh", scriptPath()}, {}, argument());
        EXPECT_TRUE(run.exitCode == kDone || run.exitCode == kInternalFailure)
            << "status " << run.exitCode << ": " << run.err;
        if (run.exitCode == kInternalFailure) {
            EXPECT_EQ(run.err.rfind("zipfuncs: ", 0), 0u) << run.err;
        }
        EXPECT_EQ(workItemsBelow(temp.path()), std::vector<std::string>{});
        expectWholeOrAbsent(run.exitCode == kDone);
        removeOutput();
    }
}

TEST_P(UnderAMemoryLimit, TheFunctionAnswersZeroOrItsFailureNumberAndLeavesNothing) {
    const LimitCase& c = GetParam();
    std::vector<std::string> args{"call", c.function, temp / c.source, temp / c.destination + (c.expands ? "/" : "")};
    if (c.withPassword) args.push_back(kPassword);
    for (const long long limit : kLimits) {
        SCOPED_TRACE("prlimit --as=" + std::to_string(limit));
        const auto run = runTessalineUnder({"prlimit", "--as=" + std::to_string(limit)}, args);
        const bool made = run.exitCode == 0;
        if (made) {
            EXPECT_EQ(run.out, "0\n") << run.err;
        } else {
            EXPECT_EQ(run.exitCode, 1) << run.err;
            EXPECT_EQ(run.out, "!!ERROR!!\n");
            EXPECT_NE(run.err.find(std::string("error ") + c.failureNumber + ":"), std::string::npos) << run.err;
        }
        EXPECT_EQ(workItemsBelow(temp.path()), std::vector<std::string>{});
        expectWholeOrAbsent(made);
        removeOutput();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Functions, UnderAMemoryLimit,
    ::testing::Values(LimitCase{"ZORV_CompressFile", "zip", "report.txt", "out.zip", false, false, "-8022"},
                      LimitCase{"ZORV_CompressAndEncrypt", "zipencrypt", "report.txt", "out.zip", false, true, "-8024"},
                      LimitCase{"ZORV_ExpandFile", "unzip", "plain.zip", "out", true, false, "-8023"},
                      LimitCase{"ZORV_DecryptAndExpand", "unzipdecrypt", "protected.zip", "out", true, true, "-8023"},
                      LimitCase{"ZORV_EncryptFile", "encrypt", "report.txt", "out.age", false, true, "-8021"},
                      LimitCase{"ZORV_DecryptFile", "decrypt", "report.age", "out.txt", false, true, "-8020"}),
    [](const ::testing::TestParamInfo<LimitCase>& param) { return std::string(param.param.function).substr(5); });

} // namespace
} // namespace tessaline::test::zipfuncs
