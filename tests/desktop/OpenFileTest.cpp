// Opening documents through the real gio and the real xdg-open, in a desktop
// of the case's own: its configuration and data folders hold one application
// (which records the path it was given, and waits while a pipe named "hold"
// is there) as the default for plain text and for folders, and nothing for
// PNG images. Every case runs once with gio, which the plug-in takes where it
// is installed, and once with xdg-open alone on PATH, its fallback.
#include "TestSupport.h"
#include "VirtualDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <tuple>

extern char** environ;

namespace tessaline::test {
namespace {

enum class Opener { Gio, XdgOpen };

struct OpenerCase {
    const char* name;
    Opener opener;
};

const OpenerCase kOpeners[] = {{"Gio", Opener::Gio}, {"XdgOpen", Opener::XdgOpen}};

// A folder of links to every program of the system's folders but gio, so
// that the plug-in finds xdg-open only.
void linkProgramsBut(const std::string& folder, const std::string& left) {
    for (const char* system : {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
        std::error_code failed;
        for (const auto& entry : std::filesystem::directory_iterator(system, failed)) {
            const std::string name = entry.path().filename();
            if (name == left || pathExists(folder + "/" + name)) continue;
            std::filesystem::create_symlink(entry.path(), folder + "/" + name, failed);
        }
    }
}

class DesktopOfItsOwn : public PluginTest {
protected:
    void setUpDesktop(Opener opener) {
        if (opener == Opener::Gio && !programOnPath("gio")) GTEST_SKIP() << "gio is not installed (libglib2.0-bin)";
        if (!programOnPath("xdg-open")) GTEST_SKIP() << "xdg-open is not installed (xdg-utils)";
        if (opener == Opener::XdgOpen) {
            makeFolders(desk / "bin");
            linkProgramsBut(desk / "bin", "gio");
            searchPath = desk / "bin";
        }
        makeFolders(desk / "config");
        makeFolders(desk / "data/applications");
        makeFolders(desk / "data/mime");
        makeFolders(desk / "system");
        makeFolders(desk / "home");
        writeFile(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened + "'\nif [ -p '" + hold +
                                "' ]; then read line < '" + hold + "'; fi\n");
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
                "BROWSER=false",
                "PATH=" + searchPath};
    }

    // What the recorder was given, one path a line; the opener may still be
    // running it when the call has answered, and the file can be there before
    // its line is: a line counts once it is whole.
    std::string recorded() const {
        auto whole = [&] { return pathExists(opened) && readFile(opened).ends_with('\n'); };
        for (int waited = 0; waited < 2000 && !whole(); ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return pathExists(opened) ? readFile(opened) : "";
    }

    TempDir desk;
    TempDir docs;
    const std::string recorder = desk / "record-open";
    const std::string opened = desk / "opened";
    const std::string hold = desk / "hold";
    std::string searchPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
};

class OpenFile : public DesktopOfItsOwn, public ::testing::WithParamInterface<OpenerCase> {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        setUpDesktop(GetParam().opener);
    }
};

// Cases that do not reach an opener.
class OpenFileBeforeTheOpener : public DesktopOfItsOwn {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        setUpDesktop(Opener::Gio);
    }
};

TEST_P(OpenFile, OpensADocumentWithItsApplication) {
    const std::string letter = docs / "a letter.txt";
    writeFile(letter, "Dear reader,\n");
    EXPECT_EQ(callPrinted("ZORV_OpenFile", {letter}), "0");
    EXPECT_EQ(lastErrorNumber(), "0");
    EXPECT_EQ(recorded(), letter + "\n");
}

TEST_P(OpenFile, OpensAFolder) {
    const std::string folder = docs / "Photos";
    makeFolders(folder);
    EXPECT_EQ(callPrinted("ZORV_OpenFile", {folder}), "0");
    EXPECT_EQ(recorded(), folder + "\n");
}

TEST_P(OpenFile, ReadsAPathLongerThanTheOldBufferInFull) {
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

TEST_P(OpenFile, OpensThroughTheHostProgram) {
    const std::string letter = docs / "letter.txt";
    writeFile(letter, "hello\n");
    const ProcessResult r = runTessaline({"call", "ZORV_OpenFile", letter}, desktopEnvironment());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "0\n");
    EXPECT_EQ(recorded(), letter + "\n");
}

// Waits (looking every few milliseconds, 30 s at most) until the recorder
// waits on the pipe "hold", then gives it its line; false when it never came.
bool release(const std::string& hold) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int writer = -1;
    while ((writer = ::open(hold.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (writer < 0) return false;
    const bool given = ::write(writer, "go\n", 3) == 3;
    ::close(writer);
    return given;
}

// `tessaline call ZORV_OpenFile DOC | cat` ends once the call has answered,
// while the application it opened still runs: nothing that the opener starts
// holds the host's standard output.
TEST_P(OpenFile, AnswersThroughAPipeWhileTheApplicationStillRuns) {
    const std::string letter = docs / "letter.txt";
    writeFile(letter, "hello\n");
    ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    std::vector<std::string> words{
        "/bin/sh", "-c", "\"$0\" --bundle \"$1\" call ZORV_OpenFile \"$2\" | cat", programPath(), bundlePath(), letter};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t shell = -1;
    ASSERT_EQ(::posix_spawn(&shell, "/bin/sh", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);

    std::string output;
    bool ended = false;
    for (;;) {
        pollfd polled{pipeEnds[0], POLLIN, 0};
        if (::poll(&polled, 1, 30000) <= 0) break; // the pipe stayed open
        char buffer[256];
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0) {
            ended = got == 0;
            break;
        }
        output.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipeEnds[0]);
    // Only now may the application end.
    const bool wasRunning = release(hold);
    int status = 0;
    ::waitpid(shell, &status, 0);

    EXPECT_TRUE(ended) << "the pipe stayed open while the application ran";
    EXPECT_EQ(output, "0\n");
    EXPECT_TRUE(wasRunning) << "the application did not wait";
    EXPECT_EQ(recorded(), letter + "\n");
}

struct Refusal {
    const char* name;
    const char* given; // relative to the documents folder; "" for the empty text
    int number;
    const char* message; // as ZORV_GetLastError shows it
};

class OpenFileRefusal : public DesktopOfItsOwn, public ::testing::WithParamInterface<std::tuple<Refusal, OpenerCase>> {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        setUpDesktop(std::get<1>(GetParam()).opener);
    }
};

TEST_P(OpenFileRefusal, FailsWithoutOpening) {
    const Refusal& c = std::get<0>(GetParam());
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
    ::testing::Combine(
        ::testing::Values(Refusal{"ADocumentNoApplicationHandles", "/picture.png", -8014,
                                  "Unable to complete operation -  Could not open the file at that location."},
                          Refusal{"NothingAtThePath", "/missing.txt", -8002, "Source path not found "},
                          Refusal{"TheEmptyText", "", -8000, "Missing source parameter "},
                          Refusal{"AVolumeItemNamedWithoutTheVolumeFolder", "Disk/letter.txt", -8002,
                                  "Source path not found "}),
        ::testing::ValuesIn(kOpeners)),
    [](const ::testing::TestParamInfo<std::tuple<Refusal, OpenerCase>>& tested) {
        return std::string(std::get<0>(tested.param).name) + "With" + std::get<1>(tested.param).name;
    });

INSTANTIATE_TEST_SUITE_P(Desktop, OpenFile, ::testing::ValuesIn(kOpeners), CaseName());

TEST_F(OpenFileBeforeTheOpener, WithoutAnOpenerSaysWhatToInstall) {
    const std::string letter = docs / "letter.txt";
    writeFile(letter, "hello\n");
    ::setenv("PATH", desk.path().c_str(), 1);
    EXPECT_ZORV_ERROR(call("ZORV_OpenFile", {letter}), -8014);
    EXPECT_EQ(lastError(), "Unable to complete operation -  No document opener install libglib2.0-bin or xdg-utils");
}

// The host refuses a function call outside the bounds; the script step
// reaches the function with any count.
TEST_F(OpenFileBeforeTheOpener, AWrongCountAnswersTheErrorTextAndRecordsNothing) {
    for (const std::vector<Value>& args : {std::vector<Value>{}, {Value::fromUtf8("a"), Value::fromUtf8("b")}}) {
        EXPECT_ZORV_ERROR(call("ZORV_OpenFile", {""}), -8000); // something to clear
        EXPECT_EQ(host.callStep("ZORV_OpenFile", args).result.printed(), "!!ERROR!!");
        EXPECT_EQ(lastErrorNumber(), "0");
        EXPECT_EQ(lastError(), "Success");
    }
}

} // namespace
} // namespace tessaline::test
