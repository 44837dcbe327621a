// PluginLogger on its own, from this test's own copy of the plug-in code: the
// depth rules, the folder walk and the default path, which the log functions
// reach only partly.
#include "TestSupport.h"

#include "log/PluginLogger.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace tessaline::test;
namespace fs = std::filesystem;

namespace {

// (tabs, text) of every line of the file.
std::vector<std::pair<int, std::string>> linesOf(const std::string& path) {
    // Columns 0 to 16 are dropped unchecked and tabs are counted from column 17 on. With two tabs
    // and "inside" after the prefix, i stops at 19 and the pair is (2, "inside"). A line shorter
    // than 17 characters makes substr throw std::out_of_range, which fails the calling test.
    std::vector<std::pair<int, std::string>> out;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) {
        size_t i = 17;
        while (i < line.size() && line[i] == '\t')
            ++i;
        out.emplace_back(static_cast<int>(i - 17), line.substr(i));
    }
    return out;
}

// The expected tabs fit max(1, depth + 1) for plain lines and max(1, depth) for parameters. At
// depth 1 "inside" gets 2 tabs and the parameter 1; at depth -1 both would get 0 or less and are
// held at 1. An exit line already has the tabs of the depth it returns to.
TEST(PluginLogger, DepthSetsTheTabsAndNeverGivesFewerThanOne) {
    TempDir dir;
    const std::string path = dir / "LogFile.txt";
    {
        // The inner scope ends the logger before the file is read, as its destructor writes the
        // end marker that the list expects last.
        PluginLogger log("TEST", path);
        log.EnteringFunction("outer");
        log.WriteLine("inside");
        log.WriteParameter("name", "value"); // one level shallower, depth unchanged
        log.WriteLine("still inside");
        log.ExitingFunction("outer");
        log.ExitingFunction("unbalanced"); // depth -1
        log.WriteLine("below zero");
        log.WriteParameter("deep", "down");
    }
    const std::vector<std::pair<int, std::string>> expected{
        {1, "************* SESSION STARTED *************"},
        {1, "FUNCTION ENTER: outer"},
        {2, "inside"},
        {1, "PARAM: name VAL: value"},
        {2, "still inside"},
        {1, "FUNCTION EXIT: outer"},
        {1, "FUNCTION EXIT: unbalanced"},
        {1, "below zero"},
        {1, "PARAM: deep VAL: down"},
        {1, "************* SESSION ENDED *************"},
    };
    EXPECT_EQ(linesOf(path), expected);
}

TEST(PluginLogger, TheFirstLineCreatesMissingFoldersWithTheMaskApplied) {
    TempDir dir;
    ::umask(027);
    const std::string path = dir / "Desktop/BRAKKEN/TESSALINE/LogFile.txt";
    // Desktop is made by the test, so the loop below checks just the two folders the logger adds.
    makeFolders(dir / "Desktop");
    PluginLogger log("TEST", path);
    ASSERT_TRUE(pathExists(path));
    for (const char* folder : {"Desktop/BRAKKEN", "Desktop/BRAKKEN/TESSALINE"}) {
        // 0755 with the bits of 027 removed is 0750.
        EXPECT_EQ(fs::status(dir / folder).permissions(), fs::perms(0750)) << folder;
    }
}

// Each expected mode is 0755 or 0644 with the mask's bits cleared: 027 gives 0750 and 0640. The
// row with mask 0 shows that the logger itself asks for no more than 0755 and 0644.
TEST(PluginLogger, NewFoldersAndTheFileAreNeverWiderThanTheirOwnersShare) {
    struct Case {
        mode_t mask;
        unsigned folders;
        unsigned file;
    };
    const Case cases[] = {{0, 0755, 0644}, {022, 0755, 0644}, {002, 0755, 0644}, {027, 0750, 0640}, {077, 0700, 0600}};
    for (const Case& c : cases) {
        // to_string prints the mask in decimal, so 022 shows up as "mask 18".
        SCOPED_TRACE("mask " + std::to_string(c.mask));
        TempDir dir;
        // The mask belongs to the whole process, so it is held just for the logger's lifetime and
        // put back before the checks.
        const mode_t before = ::umask(c.mask);
        { PluginLogger log("TEST", dir / "a/b/LogFile.txt"); }
        ::umask(before);
        EXPECT_EQ(fs::status(dir / "a").permissions(), fs::perms(c.folders));
        EXPECT_EQ(fs::status(dir / "a/b").permissions(), fs::perms(c.folders));
        EXPECT_EQ(fs::status(dir / "a/b/LogFile.txt").permissions(), fs::perms(c.file));
    }
}

TEST(PluginLogger, APathWithoutLeadingSlashIsWalkedFromTheRoot) {
    TempDir dir;
    const fs::path before = fs::current_path();
    // substr(1) cuts the leading slash off the absolute temporary path; the file must still turn
    // up at the absolute place.
    PluginLogger log("TEST", dir.path().substr(1) + "/relative/LogFile.txt");
    log.WriteLine("hello");
    const auto written = linesOf(dir / "relative/LogFile.txt");
    // The start marker and "hello"; the end marker is not there yet because the logger is still
    // alive.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1].second, "hello");
    EXPECT_EQ(fs::current_path(), before);
}

TEST(PluginLogger, AFolderThatCannotBeMadeLosesTheLineSilently) {
    TempDir dir;
    // A regular file stands where a folder is needed, so "sub" cannot be made below it. The
    // constructor, WriteLine and ClearLog must all get past that without throwing or touching the
    // file.
    writeFile(dir / "plain", "not a folder");
    PluginLogger log("TEST", dir / "plain/sub/LogFile.txt");
    log.WriteLine("lost");
    log.ClearLog();
    EXPECT_EQ(readFile(dir / "plain"), "not a folder");
    EXPECT_FALSE(pathExists(dir / "plain/sub"));
}

TEST(PluginLogger, AnEmptyLogPathWritesNothing) {
    TempDir dir;
    const std::string path = dir / "LogFile.txt";
    PluginLogger log("TEST", path);
    // The constructor has already made the file; removing it lets the last check notice a write to
    // the old path.
    fs::remove(path);
    log.SetLogPath("");
    log.WriteLine("nothing");
    log.ClearLog();
    EXPECT_FALSE(log.OpenLogFile());
    EXPECT_FALSE(pathExists(path));
}

TEST(PluginLogger, TheEndMarkerRecreatesADeletedFile) {
    TempDir dir;
    const std::string path = dir / "LogFile.txt";
    {
        PluginLogger log("TEST", path);
        // The start marker goes with the file, which leaves the end marker as the one line. A
        // descriptor kept open would have written to the deleted file and left nothing at this
        // path.
        fs::remove(path);
    }
    ASSERT_EQ(linesOf(path).size(), 1u);
    EXPECT_EQ(linesOf(path)[0].second, "************* SESSION ENDED *************");
}

// HOME points at a fresh folder and XDG_CONFIG_HOME is unset, so the settings of the user running
// the tests cannot reach a case. A logger in a test body ends before the fixture's home does, so
// its end marker still finds the folder.
class DefaultPath : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("HOME", home.path().c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    TempDir home;
};

TEST_F(DefaultPath, IsUnderTheDesktopAndCreatesItsTwoFolders) {
    makeFolders(home / "Desktop");
    PluginLogger log("QUORBELVANTIX", "");
    EXPECT_EQ(log.logPath(), home / "Desktop/BRAKKEN/QUORBELVANTIX/LogFile.txt");
    EXPECT_EQ(linesOf(log.logPath()).at(0).second, "************* SESSION STARTED *************");
}

TEST_F(DefaultPath, FollowsTheUserDirsDesktop) {
    // Only Bureau exists and no Desktop, so an answer that ignored the settings file would differ.
    makeFolders(home / ".config");
    makeFolders(home / "Bureau");
    writeFile(home / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
    EXPECT_EQ(PluginLogger::CreateDefaultPath("NAME"), home / "Bureau/BRAKKEN/NAME/LogFile.txt");
}

TEST_F(DefaultPath, IsEmptyWithoutADesktopAndTheLoggerThenWritesNothing) {
    PluginLogger log("QUORBELVANTIX", "");
    EXPECT_EQ(log.logPath(), "");
    log.WriteLine("nothing");
    // An empty home also proves that the logger did not create the missing Desktop by itself.
    EXPECT_TRUE(fs::is_empty(home.path()));
}

} // namespace
