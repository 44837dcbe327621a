// ZORV_LogSet and ZORV_LogClear through the real host, with HOME in a fresh
// temporary folder: the switch texts, the markers, the line format, and a log
// that never moves the working directory.
#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace tessaline::test;

namespace {

// The three markers are compared with the text after the stamp and tabs, so they must match the
// log byte for byte.
constexpr const char* kStarted = "************* SESSION STARTED *************";
constexpr const char* kEnded = "************* SESSION ENDED *************";
constexpr const char* kCleared = "************* CONTENT CLEARED *************";

// One log line cut at a fixed column: the stamp takes the first 17 characters (8 for the date, a
// blank, 8 for the time), then come the tabs, then the text.
struct LogLine {
    std::string stamp;
    int tabs = 0;
    std::string text;
};

class LogFunctionsTest : public PluginTest {
protected:
    // The environment is set before the base class loads and initialises the plug-in, so nothing
    // it reads at that point can come from the real home. XDG_CONFIG_HOME is removed because it
    // could lead to a Desktop outside the temporary folder.
    void SetUp() override {
        ::setenv("HOME", home.path().c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        PluginTest::SetUp();
    }

    std::string logFile() const { return home / "Desktop/BRAKKEN/TESSALINE/LogFile.txt"; }

    std::string logSet(const std::vector<std::string>& args) { return callPrinted("ZORV_LogSet", args); }

    // The log file's lines split into stamp, tab count and text.
    std::vector<LogLine> lines() const {
        std::vector<LogLine> out;
        // readFile throws when the file is missing, so a test that expects no log must ask
        // pathExists instead of calling lines().
        std::istringstream in(readFile(logFile()));
        for (std::string line; std::getline(in, line);) {
            LogLine l;
            l.stamp = line.substr(0, 17);
            // The count starts right behind the stamp. A line shorter than 17 characters makes the
            // substr below throw, which fails the test instead of passing a damaged line on.
            size_t i = 17;
            while (i < line.size() && line[i] == '\t')
                ++i;
            l.tabs = static_cast<int>(i - 17);
            l.text = line.substr(i);
            out.push_back(l);
        }
        return out;
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const LogLine& l : lines())
            out.push_back(l.text);
        return out;
    }

    TempDir home;
};

#if !defined(TESSALINE_RELEASE_5020)

TEST_F(LogFunctionsTest, SwitchOnWritesTheStartMarkerInTheDefaultPlace) {
    EXPECT_EQ(logSet({"1"}), "0");
    const std::vector<LogLine> written = lines();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(std::regex_match(written[0].stamp, std::regex(R"(\d\d-\d\d-\d\d \d\d:\d\d:\d\d)"))) << written[0].stamp;
    EXPECT_EQ(written[0].tabs, 1);
    EXPECT_EQ(written[0].text, kStarted);
}

TEST_F(LogFunctionsTest, TextsThatSwitchTheLogOnAndOff) {
    struct Case {
        const char* text;
        bool on;
    };
    // The cases fit one rule: skip blanks, then at most one sign, then zeros, and look at the next
    // character, where 1 to 9, y or t in either case means on. "007" is decided by its 7, "0x1" by
    // its x, and "+-1" by the second sign, so the last two are off.
    const Case cases[] = {{"1", true},     {"yes", true},  {"True", true},   {"7", true},    {"  1", true},
                          {"\t\ny", true}, {"+t", true},   {"-1", true},     {"007", true},  {"Yellow", true},
                          {"0", false},    {"no", false},  {"false", false}, {"abc", false}, {"", false},
                          {"000", false},  {"0x1", false}, {"+-1", false},   {" ", false}};
    for (const Case& c : cases) {
        // Start from the other state, so that the text under test has a marker to write.
        logSet({c.on ? "0" : "1"});
        // In the first round the log is already off, so the switch to "0" writes nothing and there
        // is no file yet. Without the check, lines() would throw there.
        const size_t before = pathExists(logFile()) ? lines().size() : 0;
        EXPECT_EQ(logSet({c.text}), "0") << "text \"" << c.text << "\"";
        const std::vector<std::string> now = texts();
        // Exactly one more line proves that the text changed the state. This stops the test before
        // the next check, since back() on an empty vector is undefined.
        ASSERT_EQ(now.size(), before + 1) << "text \"" << c.text << "\" wrote no marker";
        EXPECT_EQ(now.back(), c.on ? kStarted : kEnded) << "text \"" << c.text << "\"";
    }
}

TEST_F(LogFunctionsTest, SwitchingOnTwiceWritesOneStartMarker) {
    logSet({"1"});
    // A different "on" text is used on purpose: the marker follows the change of state, not the
    // call or its text.
    logSet({"yes"});
    EXPECT_EQ(texts(), std::vector<std::string>{kStarted});
}

TEST_F(LogFunctionsTest, SwitchingOffWhileOffWritesNothing) {
    EXPECT_EQ(logSet({"0"}), "0");
    // Looking for the top folder is stricter than looking for the file, as it also shows that no
    // part of the path was made.
    EXPECT_FALSE(pathExists(home / "Desktop"));
}

TEST_F(LogFunctionsTest, ASecondParameterChangesNothing) {
    EXPECT_EQ(logSet({"1", "anything"}), "0");
    // If the second parameter counted, this call could switch the log off and the next one on
    // again. The two markers expected below leave room for one change each way only.
    EXPECT_EQ(logSet({"1", "0"}), "0");
    EXPECT_EQ(logSet({"0", "1"}), "0");
    EXPECT_EQ(texts(), (std::vector<std::string>{kStarted, kEnded}));
}

TEST_F(LogFunctionsTest, OffThenOnAppendsEndThenStartMarker) {
    logSet({"1"});
    logSet({"0"});
    logSet({"1"});
    // The first start marker is still there, so switching on again appends to the file and does
    // not truncate it.
    EXPECT_EQ(texts(), (std::vector<std::string>{kStarted, kEnded, kStarted}));
}

TEST_F(LogFunctionsTest, ClearLeavesOnlyTheClearedMarker) {
    logSet({"1"});
    logSet({"0"});
    logSet({"1"});
    // The file holds three markers at this point. Clearing drops them all and then writes its own
    // line, with the usual stamp and a single tab.
    EXPECT_EQ(callPrinted("ZORV_LogClear"), "0");
    const std::vector<LogLine> written = lines();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].text, kCleared);
    EXPECT_EQ(written[0].tabs, 1);
}

TEST_F(LogFunctionsTest, ClearWhileOffCreatesNothing) {
    EXPECT_EQ(callPrinted("ZORV_LogClear"), "0");
    EXPECT_FALSE(pathExists(home / "Desktop"));
}

TEST_F(LogFunctionsTest, ADeletedLogFileIsCreatedAfreshByTheNextLine) {
    logSet({"1"});
    // The start marker goes with the file, so the end marker alone must remain. A logger that kept
    // the old file open would write into the unlinked file, and texts() would throw.
    std::filesystem::remove(logFile());
    logSet({"0"});
    EXPECT_EQ(texts(), std::vector<std::string>{kEnded});
}

TEST_F(LogFunctionsTest, MissingFoldersAreCreatedUnderAnExistingDesktop) {
    makeFolders(home / "Desktop");
    // The foreign file shows that the folder walk reuses a Desktop that is already there and
    // leaves its content alone.
    writeFile(home / "Desktop/keep.txt", "mine");
    logSet({"1"});
    EXPECT_EQ(texts(), std::vector<std::string>{kStarted});
    EXPECT_EQ(readFile(home / "Desktop/keep.txt"), "mine");
}

TEST_F(LogFunctionsTest, TheLogNeverMovesTheWorkingDirectory) {
    TempDir elsewhere;
    // The working directory belongs to the whole process, so it is moved to a known folder first.
    // The plug-in runs in this same process, and any change it made would show in the comparison
    // below.
    std::filesystem::current_path(elsewhere.path());
    logSet({"1"});
    call("ZORV_CompressFile", {"missing.txt", "missing.zip"}); // writes step lines
    callPrinted("ZORV_LogClear");
    logSet({"0"});
    EXPECT_EQ(std::filesystem::current_path().string(), elsewhere.path());
    // Guards against an empty success: the directory would also stay put if the log had written
    // nothing.
    EXPECT_EQ(texts().back(), kEnded);
}

TEST_F(LogFunctionsTest, TheLogFunctionsLeaveTheErrorStateAlone) {
    // An empty source path leaves -8000 behind as the last error. The log calls that follow
    // succeed, and must not reset it to their own result.
    EXPECT_ZORV_ERROR(call("ZORV_CompressFile", {"", "x.zip"}), -8000);
    logSet({"1"});
    callPrinted("ZORV_LogClear");
    logSet({"0"});
    EXPECT_EQ(lastErrorNumber(), "-8000");
}

TEST_F(LogFunctionsTest, StepLinesAreIndentedByDepth) {
    logSet({"1"});
    call("ZORV_CompressFile", {home / "missing.txt", home / "missing.zip"});
    // The enter and exit lines stand at the caller's depth and the steps between them one tab
    // deeper. Texts are compared byte for byte, spelling included.
    const std::vector<std::pair<int, std::string>> expected{
        {1, kStarted},
        {1, "FUNCTION ENTER: ZORV_CompressFile"},
        {2, "Checking source path"},
        {2, "Checking destination path"},
        {2, "Determining if Source Path is a file or folder"},
        {2, "Returning Error: Souce path does not exist."},
        {1, "FUNCTION EXIT: ZORV_CompressFile"},
    };
    // LogLine has no comparison operator, so the lines are reduced to pairs, which also leaves out
    // the changing stamps.
    std::vector<std::pair<int, std::string>> written;
    for (const LogLine& l : lines())
        written.emplace_back(l.tabs, l.text);
    EXPECT_EQ(written, expected);
}

#else

TEST_F(LogFunctionsTest, Release5020HasNoLogFunctions) {
    EXPECT_FALSE(host.findFunction("ZORV_LogSet").has_value());
    EXPECT_FALSE(host.findFunction("ZORV_LogClear").has_value());
    // The same call writes step lines where the log functions exist. Here it must leave no trace,
    // not even the folders.
    call("ZORV_CompressFile", {home / "missing.txt", home / "missing.zip"});
    EXPECT_FALSE(pathExists(home / "Desktop"));
}

#endif

} // namespace
