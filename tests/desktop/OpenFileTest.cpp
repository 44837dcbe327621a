// Opening documents through the real xdg-open, in a desktop of the case's own:
// its configuration and data folders hold one application (which records the
// path it was given) as the default for plain text and for folders, and
// nothing for PNG images.
#include "TestSupport.h"
#include "VirtualDisplay.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace tessaline::test {
namespace {

class OpenFile : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        if (!programOnPath("xdg-open")) GTEST_SKIP() << "xdg-open is not installed (xdg-utils)";
        makeFolders(desk / "config");
        makeFolders(desk / "data/applications");
        makeFolders(desk / "data/mime");
        makeFolders(desk / "system");
        makeFolders(desk / "home");
        writeFile(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened + "'\n");
        std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
        writeFile(desk / "data/applications/tessaline-recorder.desktop",
                  "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder +
                      " %f\nMimeType=text/plain;inode/directory;\n");
        writeFile(desk / "config/mimeapps.list", "[Default Applications]\ntext/plain=tessaline-recorder.desktop\n"
                                                 "inode/directory=tessaline-recorder.desktop\n");
        // The same types whether xdg-mime asks File::MimeInfo (by name) or file(1) (by content).
        writeFile(desk / "data/mime/globs", "text/plain:*.txt\nimage/png:*.png\n");
        for (const std::string& setting : desktopEnvironment()) {
            const auto eq = setting.find('=');
            const std::string name = setting.substr(0, eq), value = setting.substr(eq + 1);
            value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1);
        }
    }

    // A generic desktop (no session services) with a display named, as
    // xdg-open needs before it looks for applications; no browser to fall back on.
    std::vector<std::string> desktopEnvironment() const {
        return {"DISPLAY=:64999",
                "WAYLAND_DISPLAY=",
                "XDG_CURRENT_DESKTOP=X-Generic",
                "KDE_FULL_SESSION=",
                "DBUS_SESSION_BUS_ADDRESS=",
                "HOME=" + desk / "home",
                "XDG_CONFIG_HOME=" + desk / "config",
                "XDG_DATA_HOME=" + desk / "data",
                "XDG_CONFIG_DIRS=" + desk / "system",
                "XDG_DATA_DIRS=" + desk / "system",
                "BROWSER=false"};
    }

    // What the recorder was given, one path a line; the opener may still be
    // running it when the call has answered.
    std::string recorded() const {
        for (int waited = 0; waited < 100 && !pathExists(opened); ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return pathExists(opened) ? readFile(opened) : "";
    }

    TempDir desk;
    TempDir docs;
    const std::string recorder = desk / "record-open";
    const std::string opened = desk / "opened";
};

TEST_F(OpenFile, OpensADocumentWithItsApplication) {
    const std::string letter = docs / "a letter.txt";
    writeFile(letter, "Dear reader,\n");
    EXPECT_EQ(callPrinted("ZORV_OpenFile", {letter}), "0");
    EXPECT_EQ(lastErrorNumber(), "0");
    EXPECT_EQ(recorded(), letter + "\n");
}

TEST_F(OpenFile, OpensAFolder) {
    const std::string folder = docs / "Photos";
    makeFolders(folder);
    EXPECT_EQ(callPrinted("ZORV_OpenFile", {folder}), "0");
    EXPECT_EQ(recorded(), folder + "\n");
}

TEST_F(OpenFile, ReadsAPathLongerThanTheOldBufferInFull) {
    std::string folder = docs.path();
    for (int level = 0; level < 5; ++level)
        folder += "/" + std::string(240, static_cast<char>('a' + level));
    makeFolders(folder);
    const std::string letter = folder + "/letter.txt";
    writeFile(letter, "long way down\n");
    ASSERT_GT(letter.size(), 1024u);
    EXPECT_EQ(callPrinted("ZORV_OpenFile", {letter}), "0");
    EXPECT_EQ(recorded(), letter + "\n");
}

TEST_F(OpenFile, OpensThroughTheHostProgram) {
    const std::string letter = docs / "letter.txt";
    writeFile(letter, "hello\n");
    const ProcessResult r = runTessaline({"call", "ZORV_OpenFile", letter}, desktopEnvironment());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "0\n");
    EXPECT_EQ(recorded(), letter + "\n");
}

struct Refusal {
    const char* name;
    const char* given; // relative to the documents folder; "" for the empty text
    int number;
    const char* message; // as ZORV_GetLastError shows it
};

class OpenFileRefusal : public OpenFile, public ::testing::WithParamInterface<Refusal> {};

TEST_P(OpenFileRefusal, FailsWithoutOpening) {
    const Refusal& c = GetParam();
    writeFile(docs / "picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    makeFolders(docs / "Volumes/Disk");
    writeFile(docs / "Volumes/Disk/letter.txt", "on a volume\n");
    ::setenv("TESSALINE_VOLUMES", (docs / "Volumes").c_str(), 1);
    const std::string given = *c.given == '\0' ? "" : *c.given == '/' ? docs.path() + c.given : c.given;

    EXPECT_ZORV_ERROR(call("ZORV_OpenFile", {given}), c.number);
    EXPECT_EQ(lastError(), c.message);
    EXPECT_FALSE(pathExists(opened)) << "nothing was opened";
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, OpenFileRefusal,
    ::testing::Values(Refusal{"ADocumentNoApplicationHandles", "/picture.png", -8014,
                              "Unable to complete operation -  Could not open the file at that location."},
                      Refusal{"NothingAtThePath", "/missing.txt", -8002, "Source path not found "},
                      Refusal{"TheEmptyText", "", -8000, "Missing source parameter "},
                      Refusal{"AVolumeItemNamedWithoutTheVolumeFolder", "Disk/letter.txt", -8002,
                              "Source path not found "}),
    [](const ::testing::TestParamInfo<Refusal>& tested) { return std::string(tested.param.name); });

TEST_F(OpenFile, WithoutAnOpenerSaysWhatToInstall) {
    const std::string letter = docs / "letter.txt";
    writeFile(letter, "hello\n");
    ::setenv("PATH", desk.path().c_str(), 1);
    EXPECT_ZORV_ERROR(call("ZORV_OpenFile", {letter}), -8014);
    EXPECT_EQ(lastError(), "Unable to complete operation -  No document opener install libglib2.0-bin or xdg-utils");
}

// The host refuses a function call outside the bounds; the script step
// reaches the function with any count.
TEST_F(OpenFile, AWrongCountAnswersTheErrorTextAndRecordsNothing) {
    for (const std::vector<Value>& args : {std::vector<Value>{}, {Value::fromUtf8("a"), Value::fromUtf8("b")}}) {
        EXPECT_ZORV_ERROR(call("ZORV_OpenFile", {""}), -8000); // something to clear
        EXPECT_EQ(host.callStep("ZORV_OpenFile", args).result.printed(), "!!ERROR!!");
        EXPECT_EQ(lastErrorNumber(), "0");
        EXPECT_EQ(lastError(), "Success");
    }
}

} // namespace
} // namespace tessaline::test
