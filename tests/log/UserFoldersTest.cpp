// Home, Desktop and the "~" of the log path, from this test's own copy of the
// plug-in code. HOME and XDG_CONFIG_HOME are set per case (each case is its own
// process).
#include "TestSupport.h"

#include "log/DefaultLogPath.h"
#include "log/TruthValue.h"
#include "platform/desktop/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

using namespace tessaline::test;

namespace {

// A trailing slash of HOME is cut off. An unset HOME and an empty one are treated alike: both fall
// back to the password entry of the real user id.
TEST(HomeFolder, ComesFromHomeElseFromThePasswordDatabase) {
    ::setenv("HOME", "/some/where/", 1);
    EXPECT_EQ(platform::homeFolder(), "/some/where");
    const passwd* me = ::getpwuid(::getuid());
    ASSERT_NE(me, nullptr);
    ::unsetenv("HOME");
    EXPECT_EQ(platform::homeFolder(), me->pw_dir);
    ::setenv("HOME", "", 1);
    EXPECT_EQ(platform::homeFolder(), me->pw_dir);
}

// Only a "~" that is the whole first component is replaced; "~other" and a "~" further inside stay
// as they are.
TEST(DefaultLogPath, ExpandsTheTildeIntoTheHomeFolder) {
    ::setenv("HOME", "/home/user1", 1);
    EXPECT_EQ(expandingTildeInPath(kDefaultLogPath), "/home/user1/Desktop/BRAKKEN/TESSALINE/LogFile.txt");
    EXPECT_EQ(expandingTildeInPath("~other/x"), "~other/x");
    EXPECT_EQ(expandingTildeInPath("/a/~/b"), "/a/~/b");
    ::setenv("HOME", "/", 1);
    // With HOME at the root the result must begin with one slash, not two.
    EXPECT_EQ(expandingTildeInPath(kDefaultLogPath), "/Desktop/BRAKKEN/TESSALINE/LogFile.txt");
}

// One row of the table below. The name also becomes the test's name, so it must be unique and made
// of letters, digits or underscores, as GoogleTest demands.
struct DesktopCase {
    const char* name;
    const char* userDirs; // nullptr: no file
    const char* desktop;  // relative to HOME unless it starts with "/"
};

class DesktopFolder : public ::testing::TestWithParam<DesktopCase> {};

// The desktop folder itself is never created here, so desktopFolder() has to answer with the path
// whether or not it exists.
TEST_P(DesktopFolder, IsFoundAsXdgUserDirsFindsIt) {
    TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    const DesktopCase& c = GetParam();
    if (c.userDirs != nullptr) {
        makeFolders(home / ".config");
        writeFile(home / ".config/user-dirs.dirs", c.userDirs);
    }
    // "/srv/desk" is taken as it stands, "" means HOME itself, and "Bureau" is put below HOME.
    const std::string expected = c.desktop[0] == '/' ? std::string(c.desktop)
                                 : c.desktop[0] == 0 ? home.path()
                                                     : home / c.desktop;
    EXPECT_EQ(platform::desktopFolder(), expected);
}

// A commented line, a relative value and a foreign key all count as no setting and end at
// "Desktop". Of several valid lines the last decides, and a backslash before a quote is dropped
// from the value.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopFolder,
    ::testing::Values(
        DesktopCase{"NoSettingsFile", nullptr, "Desktop"},
        DesktopCase{"HomeRelative", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", "Bureau"},
        DesktopCase{"Absolute", "XDG_DESKTOP_DIR=\"/srv/desk\"\n", "/srv/desk"},
        DesktopCase{"BlanksAroundTheEqualsSign", "  XDG_DESKTOP_DIR = \"$HOME/Schreib tisch\"\n", "Schreib tisch"},
        DesktopCase{"EscapedCharacters", "XDG_DESKTOP_DIR=\"$HOME/say \\\"hi\\\"\"\n", "say \"hi\""},
        DesktopCase{"CommentedOut", "#XDG_DESKTOP_DIR=\"$HOME/Old\"\n", "Desktop"},
        DesktopCase{"RelativeValueIgnored", "XDG_DESKTOP_DIR=\"Desk\"\n", "Desktop"},
        DesktopCase{"OtherKeysIgnored", "XDG_DOWNLOAD_DIR=\"$HOME/Down\"\n", "Desktop"},
        DesktopCase{"LastLineWins", "XDG_DESKTOP_DIR=\"$HOME/One\"\nXDG_DESKTOP_DIR=\"$HOME/Two\"\n", "Two"},
        DesktopCase{"HomeItself", "XDG_DESKTOP_DIR=\"$HOME/\"\n", ""}),
    [](const ::testing::TestParamInfo<DesktopCase>& param) { return std::string(param.param.name); });

// Both places hold a settings file with different answers, so "Chosen" proves which one was read.
// $HOME inside it still means HOME, not the settings folder.
TEST(DesktopFolderSettings, ComeFromXdgConfigHomeWhenSet) {
    TempDir home;
    TempDir config;
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    makeFolders(home / ".config");
    writeFile(home / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Ignored\"\n");
    writeFile(config / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Chosen\"\n");
    EXPECT_EQ(platform::desktopFolder(), home / "Chosen");
}

// Leading blanks, then at most one sign, then zeros are passed over; the next character decides. 1
// to 9, y and t in either case mean true. "0001" reaches the 1 and is true.
TEST(BoolValue, ReadsOnlyTheFirstSignificantCharacter) {
    for (const char16_t* on : {u"1", u"9", u"y", u"Y", u"t", u"T", u" \t1", u"+1", u"-y", u"0001", u"\u00A0yes"}) {
        EXPECT_TRUE(boolValue(on)) << "an \"on\" text read as false";
    }
    // "0x1" stops at the x, "++1" at the second sign and "- 1" at the blank after the sign, so
    // none gets to its 1. U+0661 is a digit, but not an ASCII one.
    for (const char16_t* off : {u"", u"0", u"00", u"n", u"f", u"abc", u"+", u"++1", u"0x1", u"- 1", u"\u0661"}) {
        EXPECT_FALSE(boolValue(off)) << "an \"off\" text read as true";
    }
}

} // namespace
