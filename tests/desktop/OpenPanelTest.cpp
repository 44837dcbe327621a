// The open panel: the real zenity chooser on a private display, answered and
// cancelled through the keyboard; the failures when no chooser can be shown;
// the choice of kdialog; the count rules.
#include "ChooserDriver.h"
#include "TestSupport.h"
#include "VirtualDisplay.h"

#include <cstdlib>
#include <filesystem>

namespace tessaline::test {
namespace {

// Checks the file and the folder function on three routes. With the real chooser, a host process
// runs a three-line script while ChooserSession types into its window, and the host's whole output
// is compared. The other routes call the functions inside the test process after changing DISPLAY,
// PATH and KDE_FULL_SESSION, which decide whether a chooser is found and which one. A session must
// have its display ready, then be started, its window found, and be answered or cancelled before
// its result is read.
struct Panel {
    const char* function;
    const char* title;
};
constexpr Panel kFilePanel{"ZORV_GetFilePath", "Select a file"};
constexpr Panel kFolderPanel{"ZORV_GetFolderPath", "Select a folder"};

// Stores the name of the first tool not found, for the skip message; when all are there, the
// argument is left as it was.
bool realPanelCanRun(std::string& missing) {
    for (const char* tool : {"Xvfb", "xdotool", "xclip", "zenity", "timeout"}) {
        if (!programOnPath(tool)) {
            missing = tool;
            return false;
        }
    }
    return true;
}

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave only the helper, and the test would run on. The do/while makes it one statement that takes
// a semicolon.
#define SKIP_WITHOUT_REAL_PANEL()                                                                                      \
    do {                                                                                                               \
        std::string missing;                                                                                           \
        if (!realPanelCanRun(missing)) GTEST_SKIP() << missing << " is not installed: no real panel";                  \
    } while (0)

// A small tree to choose from: a file whose name has a space, a file, an empty folder.
struct ChoiceTree {
    // Must stay the first member: the paths below are built from it, and members are initialised
    // in the order they are declared.
    TempDir scratch;
    std::string spacedFile = scratch / "tree/a report.txt";
    std::string file = scratch / "tree/notes.txt";
    std::string folder = scratch / "tree/empty";
    ChoiceTree() {
        // Comes first because it also creates the "tree" folder that the two files are written
        // into.
        makeFolders(folder);
        writeFile(spacedFile, "report");
        writeFile(file, "notes");
    }
};

// The script prints the panel's answer, then the error number, then the error text, so a chosen
// file gives "<path>\n0\nSuccess\n". The parameter is put between quotes without escaping, so it
// must not hold a quote itself.
std::string panelScript(const Panel& panel, const std::string& parameter) {
    return std::string(panel.function) + " ( \"" + parameter + "\" )\nZORV_GetLastError ( \"number\" )\n" +
           "ZORV_GetLastError\n";
}

// ---- the real chooser ------------------------------------------------------

enum class Item { None, SpacedFile, File, Folder };

struct ChoiceCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    Panel panel;
    const char* parameter; // never read by the function
    Item refused;          // typed first, must not come back
    Item typed;
};

std::string itemPath(const ChoiceTree& tree, Item item) {
    switch (item) {
    case Item::SpacedFile:
        return tree.spacedFile;
    case Item::File:
        return tree.file;
    case Item::Folder:
        return tree.folder;
    case Item::None:
        break;
    }
    return "";
}

class RealPanelChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(RealPanelChoice, AnswersWhatWasTyped) {
    SKIP_WITHOUT_REAL_PANEL();
    const ChoiceCase& c = GetParam();
    ChoiceTree tree;
    ChooserSession session;
    ASSERT_TRUE(session.displayReady()) << session.displayFailure();
    session.start(tree.scratch, panelScript(c.panel, c.parameter));
    ASSERT_TRUE(session.findWindow(c.panel.title)) << "no window titled " << c.panel.title;
    // A refused path should leave the chooser open. If it were accepted, the host would print that
    // path as its answer and the comparison of the output below would fail.
    if (c.refused != Item::None) {
        // Twice, so that keys lost to a window not yet ready cannot hide a wrong answer.
        session.typeAndConfirm(itemPath(tree, c.refused));
        session.typeAndConfirm(itemPath(tree, c.refused));
    }
    // Has to succeed before the result is read, hence an assertion that ends the test.
    ASSERT_TRUE(session.answer(itemPath(tree, c.typed))) << "the chooser never closed";
    const ProcessResult r = session.result();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, itemPath(tree, c.typed) + "\n0\nSuccess\n");
}

// The parameters differ ("", "/tmp", "any text") while the expected answer depends only on the
// typed item, which shows that the parameter has no effect.
INSTANTIATE_TEST_SUITE_P(
    Desktop, RealPanelChoice,
    ::testing::Values(
        ChoiceCase{"FileChooserAnswersATypedFile", kFilePanel, "", Item::None, Item::File},
        ChoiceCase{"FileChooserAnswersANameWithASpaceWhole", kFilePanel, "/tmp", Item::None, Item::SpacedFile},
        ChoiceCase{"FolderChooserAnswersATypedFolder", kFolderPanel, "any text", Item::None, Item::Folder},
        ChoiceCase{"FolderChooserRefusesAFileAndTakesAFolderAfter", kFolderPanel, "", Item::File, Item::Folder},
        ChoiceCase{"FileChooserOpensAFolderRatherThanAnswerIt", kFilePanel, "", Item::Folder, Item::File}),
    [](const ::testing::TestParamInfo<ChoiceCase>& tested) { return std::string(tested.param.name); });

class RealPanelCancel : public ::testing::TestWithParam<Panel> {};

TEST_P(RealPanelCancel, AnswersTheEmptyTextAndLeavesSuccess) {
    SKIP_WITHOUT_REAL_PANEL();
    ChoiceTree tree;
    ChooserSession session;
    ASSERT_TRUE(session.displayReady()) << session.displayFailure();
    session.start(tree.scratch, panelScript(GetParam(), ""));
    ASSERT_TRUE(session.findWindow(GetParam().title)) << "no window titled " << GetParam().title;
    ASSERT_TRUE(session.cancel()) << "Escape never closed the chooser";
    const ProcessResult r = session.result();
    EXPECT_EQ(r.exitCode, 0) << "a cancel is no error: " << r.err;
    // The first line is the empty answer; the number and text after it show that a cancel sets no
    // error.
    EXPECT_EQ(r.out, "\n0\nSuccess\n");
}

INSTANTIATE_TEST_SUITE_P(Desktop, RealPanelCancel, ::testing::Values(kFilePanel, kFolderPanel),
                         [](const ::testing::TestParamInfo<Panel>& tested) {
                             // Drops the five characters of "ZORV_", as test names should have no
                             // underscore: "ZORV_GetFilePath" becomes "GetFilePath".
                             return std::string(tested.param.function).substr(5);
                         });

// ---- no panel can be shown -------------------------------------------------

class PanelUnavailable : public PluginTest {
protected:
    // Calls both panel functions and expects -8014 with this reason (as
    // ZORV_GetLastError shows it: without its colons).
    void expectUnavailable(const std::string& reason) {
        for (const Panel& panel : {kFilePanel, kFolderPanel}) {
            EXPECT_ZORV_ERROR(call(panel.function, {""}), -8014);
            EXPECT_EQ(lastError(), "Unable to complete operation -  No file chooser " + reason) << panel.function;
        }
    }
    // A null pointer removes the variable, while "" sets it to an empty value. KDE_FULL_SESSION is
    // removed as well, so that the desktop the tests run on cannot influence the choice of
    // chooser.
    void withDisplays(const char* x11, const char* wayland) {
        x11 ? ::setenv("DISPLAY", x11, 1) : ::unsetenv("DISPLAY");
        wayland ? ::setenv("WAYLAND_DISPLAY", wayland, 1) : ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("KDE_FULL_SESSION");
    }
    TempDir scratch;
};

// A display number that no server here answers to.
constexpr const char* kUnservedDisplay = ":64999";

TEST_F(PanelUnavailable, WithNoDisplayAtAll) {
    // One variable is missing and the other is empty: an empty value must count as no display too.
    withDisplays(nullptr, "");
    expectUnavailable("no display");
}

TEST_F(PanelUnavailable, WithNoChooserOnThePath) {
    // A display is named so that the call gets past the "no display" answer and looks for a
    // chooser; PATH then holds just the empty scratch folder.
    withDisplays(kUnservedDisplay, nullptr);
    ::setenv("PATH", scratch.path().c_str(), 1);
    expectUnavailable("install zenity or kdialog");
}

TEST_F(PanelUnavailable, WithAChooserThatCannotStart) {
    withDisplays(kUnservedDisplay, nullptr);
    // The file is found and executable, but its interpreter does not exist, so starting it fails
    // with the system's "No such file or directory", which ends the expected reason.
    writeFile(scratch / "zenity", "#!/nonexistent/interpreter\n");
    std::filesystem::permissions(scratch / "zenity", std::filesystem::perms::owner_all);
    ::setenv("PATH", scratch.path().c_str(), 1);
    expectUnavailable("zenity could not start No such file or directory");
}

TEST_F(PanelUnavailable, WithADisplayThatCannotBeReached) {
    if (!programOnPath("zenity")) GTEST_SKIP() << "zenity is not installed";
    // Naming a display is enough for zenity to be started; the failure comes when zenity tries to
    // connect.
    withDisplays(kUnservedDisplay, nullptr);
    expectUnavailable("zenity cannot open the display");
}

// ---- kdialog ---------------------------------------------------------------
// kdialog is not installed here; a stand-in with its command line and exit
// statuses shows which chooser is taken and how its answer is read.

struct KdialogCase {
    const char* name;
    bool kdeSession;
    bool zenityReachable;
    // Pasted into the script as a single-quoted printf format, so "\\n" here reaches the shell as
    // a backslash and an n, which printf turns into a line end. A quote or a percent sign would
    // change the script's meaning.
    const char* printed; // what the stand-in writes on standard output
    int status;
    const char* fileAnswer; // nullptr: the call fails with -8014 and this text
    // Used for the file function only; the folder function's text is fixed in the test.
    const char* fileError;
};

class KdialogChooser : public PluginTest, public ::testing::WithParamInterface<KdialogCase> {};

TEST_P(KdialogChooser, IsRunAndRead) {
    const KdialogCase& c = GetParam();
    TempDir scratch;
    const std::string standIn = scratch / "kdialog";
    // Arguments are appended one a line, so both calls of the loop below end up in the same file.
    // The script needs nothing but /bin/sh and its builtins, and so still works when PATH holds
    // the scratch folder alone.
    writeFile(standIn, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + scratch.path() + "/arguments'\nprintf '" + c.printed +
                           "'\nexit " + std::to_string(c.status) + "\n");
    std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
    ::setenv("DISPLAY", kUnservedDisplay, 1);
    c.kdeSession ? ::setenv("KDE_FULL_SESSION", "true", 1) : ::unsetenv("KDE_FULL_SESSION");
    // PATH is read here, before it is replaced. The scratch folder goes in front, so this kdialog
    // is found before an installed one.
    const std::string path = c.zenityReachable ? scratch.path() + ":" + std::getenv("PATH") : scratch.path();
    ::setenv("PATH", path.c_str(), 1);

    for (const Panel& panel : {kFilePanel, kFolderPanel}) {
        // Compares pointers, not text, which works because the loop's copy keeps the pointer of
        // kFilePanel.
        const bool files = panel.function == kFilePanel.function;
        const Value answer = call(panel.function, {"/ignored"});
        if (c.fileAnswer != nullptr) {
            EXPECT_EQ(answer.printed(), c.fileAnswer) << panel.function;
            EXPECT_EQ(lastErrorNumber(), "0") << panel.function;
        } else {
            EXPECT_ZORV_ERROR(answer, -8014);
            EXPECT_EQ(lastError(), std::string("Unable to complete operation -  ") +
                                       (files ? c.fileError : "Unable to get folder path"));
        }
    }
    // The file call comes first, then the folder call, each giving its title before its mode. The
    // list is complete, so it also proves that "/ignored" was not handed on.
    EXPECT_EQ(readFile(scratch / "arguments"),
              "--title\nSelect a file\n--getopenfilename\n--title\nSelect a folder\n--getexistingdirectory\n");
}

// The exit status tells the two empty outputs apart: status 1 is a cancel and answers "" with
// error 0, while status 0 without a path fails with -8014. A path loses its line end but keeps its
// spaces, so "/chosen/by kdialog\n" answers "/chosen/by kdialog".
INSTANTIATE_TEST_SUITE_P(
    Desktop, KdialogChooser,
    ::testing::Values(KdialogCase{"TakenInAKdeSessionBeforeZenity", true, true, "/chosen/by kdialog\\n", 0,
                                  "/chosen/by kdialog", nullptr},
                      KdialogCase{"TakenWhereZenityIsMissing", false, false, "/chosen\\n", 0, "/chosen", nullptr},
                      KdialogCase{"CancelledAnswersTheEmptyText", true, false, "", 1, "", nullptr},
                      KdialogCase{"ConfirmedWithoutAPathFails", true, false, "", 0, nullptr,
                                  "Unable to get file path"}),
    [](const ::testing::TestParamInfo<KdialogCase>& tested) { return std::string(tested.param.name); });

// ---- counts ----------------------------------------------------------------
// The host refuses a function call outside the registered bounds; the script
// steps reach the functions with any count.

class PanelCount : public PluginTest {};

// With both display variables removed, a call that got as far as looking for a display would fail
// with -8014; the expected -3 shows that the count is checked earlier.
TEST_F(PanelCount, OtherThanOneParameterFailsBeforeAnyPanel) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    for (const Panel& panel : {kFilePanel, kFolderPanel}) {
        // No parameter and two parameters, the counts on either side of the one that is accepted.
        for (const std::vector<Value>& args : {std::vector<Value>{}, {Value::fromUtf8("a"), Value::fromUtf8("b")}}) {
            EXPECT_ZORV_ERROR(host.callStep(panel.function, args).result, -3);
            EXPECT_EQ(lastError(), "Invalid Number of Parameters");
        }
    }
}

} // namespace
} // namespace tessaline::test
