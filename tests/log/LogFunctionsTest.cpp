// ZORV_LogSet and ZORV_LogClear through the real host, with HOME in a fresh
// temporary folder: the switch texts, the markers, the line format, a log
// that never moves the working directory, and a log that takes nothing but the
// caller's own file, whatever others put in its folders.
#include "TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace tessaline::test;

namespace {

// Switches the log on and off, clears it, and compares the file that results with the markers and
// step lines expected. The LogFunctionsTest cases call the functions in this process, where the
// switch state carries over from call to call, and read the file back through lines() and texts().
// LogRefusalTest builds on that fixture, but plants links, folders and foreign files on the log's
// path and runs the calls in a child host. With TESSALINE_RELEASE_5020 defined, a single case is
// compiled instead, which checks that the functions are absent.
constexpr const char* kStarted = "************* SESSION STARTED *************";
constexpr const char* kEnded = "************* SESSION ENDED *************";
constexpr const char* kCleared = "************* CONTENT CLEARED *************";

struct LogLine {
    std::string stamp;
    int tabs = 0;
    std::string text;
};

class LogFunctionsTest : public PluginTest {
protected:
    void SetUp() override {
        ::setenv("HOME", home.path().c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        // The base setup runs after HOME is redirected and XDG_CONFIG_HOME is gone, so nothing it
        // starts sees the real home folder.
        PluginTest::SetUp();
    }

    std::string logFile() const { return home / "Desktop/BRAKKEN/TESSALINE/LogFile.txt"; }

    std::string logSet(const std::vector<std::string>& args) { return callPrinted("ZORV_LogSet", args); }

    // The log file's lines split into stamp, tab count and text.
    std::vector<LogLine> lines() const {
        std::vector<LogLine> out;
        std::istringstream in(readFile(logFile()));
        for (std::string line; std::getline(in, line);) {
            LogLine l;
            // The stamp is 17 characters wide: 8 for the date, a space, 8 for the time. Each line
            // must be at least that long, as the substr(i) below throws std::out_of_range on a
            // shorter one.
            l.stamp = line.substr(0, 17);
            size_t i = 17;
            while (i < line.size() && line[i] == '\t')
                ++i;
            // A stamp followed by "\t\tChecking source path" stops at i = 19 and gives 2 tabs;
            // tabs further on stay part of the text.
            l.tabs = static_cast<int>(i - 17);
            l.text = line.substr(i);
            out.push_back(l);
        }
        return out;
    }

    // Leaves out the stamps, which change with the clock, so that whole logs can be compared with
    // fixed lists.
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
    // Only the shape of the stamp is checked, so the case does not depend on the time it runs at.
    EXPECT_TRUE(std::regex_match(written[0].stamp, std::regex(R"(\d\d-\d\d-\d\d \d\d:\d\d:\d\d)"))) << written[0].stamp;
    EXPECT_EQ(written[0].tabs, 1);
    EXPECT_EQ(written[0].text, kStarted);
}

TEST_F(LogFunctionsTest, TextsThatSwitchTheLogOnAndOff) {
    struct Case {
        const char* text;
        bool on;
    };
    // The expected values fit one rule: skip leading blanks, accept one sign, then a y or t in
    // either case, or a number other than zero, means on. "007" reads as 7, "0x1" stops at the x
    // with 0, and "+-1" has a second sign where a digit should be.
    const Case cases[] = {{"1", true},     {"yes", true},  {"True", true},   {"7", true},    {"  1", true},
                          {"\t\ny", true}, {"+t", true},   {"-1", true},     {"007", true},  {"Yellow", true},
                          {"0", false},    {"no", false},  {"false", false}, {"abc", false}, {"", false},
                          {"000", false},  {"0x1", false}, {"+-1", false},   {" ", false}};
    for (const Case& c : cases) {
        // Start from the other state, so that the text under test has a marker to write.
        logSet({c.on ? "0" : "1"});
        // In the first round the log is already off, so switching it off writes nothing and there
        // is no file to count yet.
        const size_t before = pathExists(logFile()) ? lines().size() : 0;
        EXPECT_EQ(logSet({c.text}), "0") << "text \"" << c.text << "\"";
        const std::vector<std::string> now = texts();
        ASSERT_EQ(now.size(), before + 1) << "text \"" << c.text << "\" wrote no marker";
        EXPECT_EQ(now.back(), c.on ? kStarted : kEnded) << "text \"" << c.text << "\"";
    }
}

TEST_F(LogFunctionsTest, SwitchingOnTwiceWritesOneStartMarker) {
    logSet({"1"});
    logSet({"yes"});
    EXPECT_EQ(texts(), std::vector<std::string>{kStarted});
}

TEST_F(LogFunctionsTest, SwitchingOffWhileOffWritesNothing) {
    EXPECT_EQ(logSet({"0"}), "0");
    EXPECT_FALSE(pathExists(home / "Desktop"));
}

// Were the second parameter heeded, {"1", "0"} could end the session or {"0", "1"} keep it open.
// Expected is one start from the first call, nothing from the second, and one end from the third.
TEST_F(LogFunctionsTest, ASecondParameterChangesNothing) {
    EXPECT_EQ(logSet({"1", "anything"}), "0");
    EXPECT_EQ(logSet({"1", "0"}), "0");
    EXPECT_EQ(logSet({"0", "1"}), "0");
    EXPECT_EQ(texts(), (std::vector<std::string>{kStarted, kEnded}));
}

TEST_F(LogFunctionsTest, OffThenOnAppendsEndThenStartMarker) {
    logSet({"1"});
    logSet({"0"});
    logSet({"1"});
    EXPECT_EQ(texts(), (std::vector<std::string>{kStarted, kEnded, kStarted}));
}

TEST_F(LogFunctionsTest, ClearLeavesOnlyTheClearedMarker) {
    logSet({"1"});
    logSet({"0"});
    logSet({"1"});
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

// The log is still on when its file is removed, so the end marker goes into a new file and the
// earlier start marker is lost with the old one.
TEST_F(LogFunctionsTest, ADeletedLogFileIsCreatedAfreshByTheNextLine) {
    logSet({"1"});
    std::filesystem::remove(logFile());
    logSet({"0"});
    EXPECT_EQ(texts(), std::vector<std::string>{kEnded});
}

TEST_F(LogFunctionsTest, MissingFoldersAreCreatedUnderAnExistingDesktop) {
    makeFolders(home / "Desktop");
    writeFile(home / "Desktop/keep.txt", "mine");
    logSet({"1"});
    EXPECT_EQ(texts(), std::vector<std::string>{kStarted});
    EXPECT_EQ(readFile(home / "Desktop/keep.txt"), "mine");
}

TEST_F(LogFunctionsTest, TheLogNeverMovesTheWorkingDirectory) {
    TempDir elsewhere;
    std::filesystem::current_path(elsewhere.path());
    logSet({"1"});
    call("ZORV_CompressFile", {"missing.txt", "missing.zip"}); // writes step lines
    callPrinted("ZORV_LogClear");
    logSet({"0"});
    // current_path() returns the folder with links resolved, so this comparison needs a temporary
    // folder whose own path contains none.
    EXPECT_EQ(std::filesystem::current_path().string(), elsewhere.path());
    EXPECT_EQ(texts().back(), kEnded);
}

// The failed call comes first to set -8000; the three log calls after it succeed, and the number
// must outlast them.
TEST_F(LogFunctionsTest, TheLogFunctionsLeaveTheErrorStateAlone) {
    EXPECT_ZORV_ERROR(call("ZORV_CompressFile", {"", "x.zip"}), -8000);
    logSet({"1"});
    callPrinted("ZORV_LogClear");
    logSet({"0"});
    EXPECT_EQ(lastErrorNumber(), "-8000");
}

TEST_F(LogFunctionsTest, StepLinesAreIndentedByDepth) {
    logSet({"1"});
    call("ZORV_CompressFile", {home / "missing.txt", home / "missing.zip"});
    // The enter and exit lines stand at the same depth as the markers, and the steps between them
    // one tab deeper. Texts are compared character for character, so a changed wording in the
    // plug-in must be changed here too.
    const std::vector<std::pair<int, std::string>> expected{
        {1, kStarted},
        {1, "FUNCTION ENTER: ZORV_CompressFile"},
        {2, "Checking source path"},
        {2, "Checking destination path"},
        {2, "Determining if Source Path is a file or folder"},
        {2, "Returning Error: Souce path does not exist."},
        {1, "FUNCTION EXIT: ZORV_CompressFile"},
    };
    std::vector<std::pair<int, std::string>> written;
    for (const LogLine& l : lines())
        written.emplace_back(l.tabs, l.text);
    EXPECT_EQ(written, expected);
}

// What stands at the log's name when the log folder is one that others may
// write. Each case runs the log functions in a child host (killed if it hangs)
// and checks that they answer as usual and leave the item as it was.
class LogRefusalTest : public LogFunctionsTest {
protected:
    void SetUp() override {
        if (!canRunAsNobody()) GTEST_SKIP() << "needs root (for owners) and setpriv";
        LogFunctionsTest::SetUp();
        makeFolders(logFolder());
        // The modes are set with chmod after the folders are made, because the umask would take
        // bits away from a mode given at creation. With 0777 on all three levels, any user could
        // replace what stands below them.
        for (const char* folder : {"Desktop", "Desktop/BRAKKEN", "Desktop/BRAKKEN/TESSALINE"})
            ::chmod((home / folder).c_str(), 0777);
        ::chmod(secrets.path().c_str(), 0700);
        writeFile(secret(), "root only\n");
        ::chmod(secret().c_str(), 0600);
    }

    std::string logFolder() const { return home / "Desktop/BRAKKEN/TESSALINE"; }
    std::string secret() const { return secrets / "secret.txt"; }

    // On, a step line, cleared, off: each call answers 0 within the time.
    void runLogCalls(const std::vector<std::string>& prefix = {}) {
        writeFile(home / "calls.txt", "ZORV_LogSet ( \"1\" )\nZORV_CompressFile ( \"missing.txt\" ; \"missing.zip\" )\n"
                                      "ZORV_LogClear\nZORV_LogSet ( \"0\" )\n");
        // The prefix follows timeout, so timeout starts setpriv and setpriv the host. A host that
        // hangs, say on opening a fifo nobody reads, is killed after 30 seconds and then fails the
        // exit code check.
        std::vector<std::string> under{"timeout", "-s", "KILL", "30"};
        under.insert(under.end(), prefix.begin(), prefix.end());
        const ProcessResult r = runTessalineUnder(under, {"run", home / "calls.txt"}, {"HOME=" + home.path()});
        EXPECT_EQ(r.exitCode, 1) << r.err; // only the compression of a missing file fails
        EXPECT_EQ(r.out, "0\n!!ERROR!!\n0\n0\n");
    }

    TempDir secrets;
};

TEST_F(LogRefusalTest, NothingButTheCallersOwnFileIsWrittenOrEmptied) {
    struct Case {
        const char* name;
        // These are plain function pointers, so the lambdas in the table cannot capture anything
        // and get both paths as arguments.
        void (*plant)(const std::string& at, const std::string& secret);
        // Whether the item at the log's name is still what was planted.
        bool (*unchanged)(const std::string& at);
    };
    // Each row breaks a different expectation about the log's name. The hard link needs both
    // temporary folders on one file system, since link() cannot cross to another. The fifo is
    // checked with lstat alone, because reading it would block.
    const Case cases[] = {
        {"a link to a root-only file",
         [](const std::string& at, const std::string& secret) { ::symlink(secret.c_str(), at.c_str()); },
         [](const std::string& at) {
             struct stat st {};
             return ::lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
         }},
        {"a hard link to a root-only file",
         [](const std::string& at, const std::string& secret) { ::link(secret.c_str(), at.c_str()); },
         [](const std::string& at) { return readFile(at) == "root only\n"; }},
        {"a folder",
         [](const std::string& at, const std::string&) {
             makeFolders(at);
             writeFile(at + "/inside.txt", "inside");
         },
         [](const std::string& at) {
             return readFile(at + "/inside.txt") == "inside" && !pathExists(at + "/LogFile.txt");
         }},
        {"a fifo", [](const std::string& at, const std::string&) { ::mkfifo(at.c_str(), 0666); },
         [](const std::string& at) {
             struct stat st {};
             return ::lstat(at.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
         }},
        {"another user's file",
         [](const std::string& at, const std::string&) {
             // Root can write this file whatever its mode is, so only its owner sets it apart from
             // the caller's own log.
             writeFile(at, "theirs\n");
             ::chown(at.c_str(), 65534, 65534);
         },
         [](const std::string& at) { return readFile(at) == "theirs\n"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string at = logFolder() + "/LogFile.txt";
        // Clears the item of the previous round, as symlink, link and mkfifo fail on a name that
        // exists. For a link, remove_all removes the link and not its target.
        std::filesystem::remove_all(at);
        c.plant(at, secret());
        runLogCalls();
        EXPECT_TRUE(c.unchanged(at));
        EXPECT_EQ(readFile(secret()), "root only\n");
        struct stat st {};
        ASSERT_EQ(::stat(secret().c_str(), &st), 0);
        // The mode is checked besides the content, since a log function could leave the text alone
        // and still change the permissions through a link.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

TEST_F(LogRefusalTest, AnUnprivilegedUserLeavesAFileItMayWriteButDoesNotOwn) {
    // The empty name stands for the home folder itself. The child must own the whole chain, or it
    // could be stopped by a folder before it ever reached the file.
    for (const char* folder : {"", "Desktop", "Desktop/BRAKKEN", "Desktop/BRAKKEN/TESSALINE"})
        ::chown((home / folder).c_str(), 65534, 65534);
    const std::string at = logFolder() + "/LogFile.txt";
    // Mode 0666 lets the child write here, so if the text survives, it is ownership that held the
    // log back.
    writeFile(at, "root's\n");
    ::chmod(at.c_str(), 0666);
    runLogCalls({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    EXPECT_EQ(readFile(at), "root's\n");
}

TEST_F(LogRefusalTest, ALinkInAFolderOthersMayWriteIsNotFollowed) {
    std::filesystem::remove_all(logFolder());
    ::symlink(secrets.path().c_str(), logFolder().c_str()); // BRAKKEN is writable by everybody
    runLogCalls();
    // The child runs as root and could write into this folder, so a missing LogFile.txt shows that
    // the link was refused, not that access failed.
    EXPECT_FALSE(pathExists(secrets / "LogFile.txt"));
    EXPECT_EQ(readFile(secret()), "root only\n");
}

TEST_F(LogRefusalTest, ALinkInAFolderOnlyTheCallerMayWriteIsFollowed) {
    ::chmod((home / "Desktop").c_str(), 0755);
    ::chmod((home / "Desktop/BRAKKEN").c_str(), 0755);
    // SetUp left these folders open to everybody; with both parents back at 0755, only their owner
    // can have placed the link that now replaces the log folder.
    std::filesystem::remove_all(logFolder());
    ::symlink(secrets.path().c_str(), logFolder().c_str());
    runLogCalls();
    // The log ends up in the link's target, where the cleared marker is followed by the end marker
    // of the last call; hence a search and not a comparison of the whole file.
    EXPECT_NE(readFile(secrets / "LogFile.txt").find(kCleared), std::string::npos);
}

#else

TEST_F(LogFunctionsTest, Release5020HasNoLogFunctions) {
    EXPECT_FALSE(host.findFunction("ZORV_LogSet").has_value());
    EXPECT_FALSE(host.findFunction("ZORV_LogClear").has_value());
    // This call would write step lines if there were a log; no Desktop folder may appear from it.
    call("ZORV_CompressFile", {home / "missing.txt", home / "missing.zip"});
    EXPECT_FALSE(pathExists(home / "Desktop"));
}

#endif

} // namespace
