// What the tests share: the built bundle and host program, temporary folders,
// child processes, and a fixture that loads the real plug-in into the real host.
#pragma once

#include "PluginHost.h"
#include "RuntimeControl.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline::test {

// The number of functions the plug-in registers: the earlier release has no log functions.
#ifdef TESSALINE_RELEASE_5020
inline constexpr size_t kFunctionCount = 39;
#else
inline constexpr size_t kFunctionCount = 41;
#endif

std::string bundlePath();    // the bundle built beside the host program
std::string programPath();   // the tessaline program
std::string sourceDir();     // tests/ in the source tree
std::string temporaryRoot(); // $TMPDIR, or /tmp when it is unset or empty

// A fresh folder under the system's temporary folder (or under `parent`),
// removed with everything in it when the object goes. Readable and writable by
// everybody, so that a case can run a child as an unprivileged user inside it.
class TempDir {
public:
    TempDir() : TempDir(temporaryRoot()) {}
    explicit TempDir(const std::string& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

// Every program a test starts writes its age files with keys of scrypt work
// factor 10 (ZIPFUNCS_TEST_WORK_FACTOR), not the 18 of a real run: a key then
// takes a millisecond and 1 MiB, not half a second and 256 MiB. Files are read
// at whatever factor they name. A test of what is written for real, or of what
// the real factor costs, holds a RealWorkFactor while it runs.
class RealWorkFactor {
public:
    RealWorkFactor();
    ~RealWorkFactor();
    RealWorkFactor(const RealWorkFactor&) = delete;
    RealWorkFactor& operator=(const RealWorkFactor&) = delete;
};

// The text with every `from` in it replaced by `to` (what `to` brings in is not searched again).
std::string replacedAll(std::string text, std::string_view from, std::string_view to);

void writeFile(const std::string& path, std::string_view content);
std::string readFile(const std::string& path);
void makeFolders(const std::string& path);
bool pathExists(const std::string& path); // lstat: links count, broken or not

struct ProcessResult {
    int exitCode = -1; // the exit status, or 128 + signal
    std::string out;
    std::string err;
};

// The test's environment with `extra` applied ("NAME=value"; "NAME=" alone
// removes NAME), as "NAME=value" entries.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra);

// Pointers to the strings' characters, ending with nullptr, as argv and envp take them.
std::vector<char*> argumentPointers(std::vector<std::string>& strings);

// Runs argv[0] (looked up on PATH when it has no "/") with the environment of the
// test plus `extraEnv` ("NAME=value"; "NAME=" alone removes NAME), feeding `input`
// on standard input. No shell is involved.
ProcessResult runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
                         const std::string& input = "");

// The command line of the tessaline program with these arguments, the bundle of
// this build named: PROGRAM --bundle BUNDLE ARGS...
std::vector<std::string> tessalineCommand(const std::vector<std::string>& args);

// The tessaline program with these arguments.
ProcessResult runTessaline(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
                           const std::string& input = "");

// The same, started through the program and words of `prefix` ("prlimit",
// "--nofile=64", say), which run the command line that follows them.
ProcessResult runTessalineUnder(std::vector<std::string> prefix, const std::vector<std::string>& args,
                                const std::vector<std::string>& extraEnv = {}, const std::string& input = "");

// The same as user nobody (through setpriv); only possible when the tests run as
// root: the case calls GTEST_SKIP() otherwise.
bool canRunAsNobody();
ProcessResult runTessalineAsNobody(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {});

// What a child program wrote of itself: the lines of `ls -l /proc/self/fd` as
// descriptor number -> what it names, and every other line of a name and a
// value ("SigBlk:\t0000000000000000" of /proc/PID/status, "session 42") as
// name -> value.
struct ChildReport {
    std::map<int, std::string> descriptors;
    std::map<std::string, std::string> lines;
};
ChildReport readChildReport(const std::string& text);

// The real bundle loaded and initialised (interface version 62). Every case ends
// by checking that no host object is left alive.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Calls the function with text arguments (UTF-8).
    Value call(const std::string& name, const std::vector<std::string>& args = {});
    // The result as printed by the host program (text as is, numbers in decimal).
    std::string callPrinted(const std::string& name, const std::vector<std::string>& args = {});
    std::string lastError();       // ZORV_GetLastError()
    std::string lastErrorNumber(); // ZORV_GetLastError("NUMBER")

    PluginHost host;
};

// Names each case of a TEST_P by the `name` member of its parameter:
//   INSTANTIATE_TEST_SUITE_P(Suite, Test, ::testing::Values(...), CaseName());
struct CaseName {
    template <typename T> std::string operator()(const ::testing::TestParamInfo<T>& info) const {
        return std::string(info.param.name);
    }
};

// The names of a line-feed list, in their order.
std::vector<std::string> namesOf(const std::string& list);

// Whether `name` is one of `names`.
bool contains(const std::vector<std::string>& names, const std::string& name);

// Asserts that the value is "!!ERROR!!" and the last error number is `number`.
#define EXPECT_ZORV_ERROR(value, number)                                                                               \
    do {                                                                                                               \
        EXPECT_EQ((value).printed(), "!!ERROR!!");                                                                     \
        EXPECT_EQ(lastErrorNumber(), std::to_string(number));                                                          \
    } while (0)

} // namespace tessaline::test
