// What tessaline does on a terminal, driven through a pseudo-terminal: the
// interactive session (editing, completion, history, help, list, describe, the
// last error), the elapsed time of a long call, and the tour's Ctrl-C.
// libedit prints its prompt before it switches the terminal to raw mode, so a
// key typed right after a prompt may reach the terminal still in cooked mode:
// the cases type only what means the same in both (no Ctrl-D at a prompt),
// and a Ctrl-C at the prompt only after a Tab has been answered.
#include "Terminal.h"
#include "RunningProgram.h"
#include "TestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace tessaline::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> terminalEnv(const TempDir& state) {
    return {"TERM=vt100", "XDG_STATE_HOME=" + state.path(), "DISPLAY=", "WAYLAND_DISPLAY=", "LC_ALL=C.UTF-8"};
}

TEST(Terminal, TheSessionCallsDescribesListsAndShowsTheLastError) {
    TempDir state;
    Terminal t({programPath()}, terminalEnv(state));
    ASSERT_TRUE(t.waitFor("tessaline> ")) << t.output();
    t.type("ZORV_Version ( \"short\" )\r");
    ASSERT_TRUE(t.waitFor("\n5.0.2.")) << t.output();

    t.type("describe ZORV_FileCopy\r");
    ASSERT_TRUE(t.waitFor("ZORV_FileCopy( sourcePath ; destinationFolder {; overwrite ; newName} )")) << t.output();
    ASSERT_TRUE(t.waitFor("function id 2, 2 to 4 arguments")) << t.output();

    t.type("list\r");
    ASSERT_TRUE(t.waitFor("ZORV_GetFileSize( filePath )")) << t.output();

    t.type("ZORV_GetFileSize ( \"/nonexistent/file.txt\" )\r");
    ASSERT_TRUE(t.waitFor("!!ERROR!!")) << t.output();
    ASSERT_TRUE(t.waitFor("error -8002: Source path not found")) << t.output();

    t.type("ZORV_Nothing ( \"a\" )\r");
    ASSERT_TRUE(t.waitFor("column 1: no function ZORV_Nothing is registered")) << t.output();
    t.type("ZORV_Version ( short )\r");
    ASSERT_TRUE(t.waitFor("column 16: expected a text in double quotes or a number")) << t.output();

    t.type("help\r");
    ASSERT_TRUE(t.waitFor("describe NAME")) << t.output();
    ASSERT_TRUE(t.waitFor(state.path() + "/tessaline/history")) << t.output();

    t.type("quit\r");
    EXPECT_EQ(t.waitForExit(), 0) << t.output();
}

TEST(Terminal, TabCompletesFunctionNames) {
    TempDir state;
    Terminal t({programPath(), "shell"}, terminalEnv(state));
    ASSERT_TRUE(t.waitFor("tessaline> ")) << t.output();
    t.type("ZORV_GetFileMo\t");
    ASSERT_TRUE(t.waitFor("dificationDate")) << t.output(); // the rest of the name, after the typed part
    // The completed name is called: its one argument is missing, so the check refuses it.
    t.type("\r");
    ASSERT_TRUE(t.waitFor("ZORV_GetFileModificationDate takes 1 to 1 arguments, not 0")) << t.output();
    t.type("exit\r");
    EXPECT_EQ(t.waitForExit(), 0) << t.output();
}

TEST(Terminal, CtrlCAtThePromptDropsTheLineAndTheSessionGoesOn) {
    TempDir state;
    Terminal t({programPath()}, terminalEnv(state));
    ASSERT_TRUE(t.waitFor("tessaline> ")) << t.output();
    t.type("ZORV_GetFileMo\t");
    ASSERT_TRUE(t.waitFor("dificationDate")) << t.output(); // libedit reads the keys itself now
    t.type("\x03");
    ASSERT_TRUE(t.waitFor("^C\r\ntessaline> ")) << t.output();
    // Had the line stayed, this would be typed after it and refused.
    t.type("ZORV_Version ( \"platform\" )\r");
    ASSERT_TRUE(t.waitFor("\nLinux\r\ntessaline> ")) << t.output();
    t.type("quit\r");
    EXPECT_EQ(t.waitForExit(), 0) << t.output();
    EXPECT_EQ(t.output().find("arguments, not"), std::string::npos) << t.output();
    const std::string history = readFile(state / "tessaline/history");
    EXPECT_EQ(history, "ZORV_Version ( \"platform\" )\nquit\n") << "a dropped line is not kept";
}

TEST(Terminal, TextTypedOutsideAsciiArrivesWhole) {
    TempDir state, work;
    writeFile(work / "Grüße.txt", "12345");
    Terminal t({programPath()}, terminalEnv(state));
    ASSERT_TRUE(t.waitFor("tessaline> ")) << t.output();
    t.type("ZORV_GetFileSize ( \"" + (work / "Grüße.txt") + "\" )\r");
    ASSERT_TRUE(t.waitFor("\n5\r\n")) << t.output();
    t.type("quit\r");
    EXPECT_EQ(t.waitForExit(), 0) << t.output();
}

struct PathCompletionCase {
    const char* name;
    const char* typed;  // after the folder's path and "/"
    const char* shown;  // what Tab adds (libedit may show a space as a cursor move)
    const char* rest;   // typed after the Tab
    const char* answer; // what the call then answers
};

class TerminalPathCompletion : public ::testing::TestWithParam<PathCompletionCase> {};

TEST_P(TerminalPathCompletion, TabCompletesFileNamesInsideAText) {
    TempDir state, work;
    makeFolders(work / "a folder");
    writeFile(work / "a folder/file one.txt", "123");
    writeFile(work / "say \"hi\".txt", "1234567");
    writeFile(work / "other.txt", "12");
    Terminal t({programPath()}, terminalEnv(state));
    ASSERT_TRUE(t.waitFor("tessaline> ")) << t.output();
    t.type("ZORV_GetFileSize ( \"" + work.path() + "/" + GetParam().typed + "\t");
    ASSERT_TRUE(t.waitFor(GetParam().shown)) << t.output();
    t.type(GetParam().rest);
    ASSERT_TRUE(t.waitFor(std::string("\r\n") + GetParam().answer + "\r\n")) << t.output();
    t.type("quit\r");
    EXPECT_EQ(t.waitForExit(), 0) << t.output();
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, TerminalPathCompletion,
    ::testing::Values(PathCompletionCase{"a_folder_past_its_space", "a", "folder/", "\" )\r", "!!ERROR!!"},
                      PathCompletionCase{"a_file_in_it_closing_the_text", "a folder/f", "ile one.txt\"", " )\r", "3"},
                      PathCompletionCase{"a_quote_in_a_name_escaped", "s", "ay \\\"hi\\\".txt\"", " )\r", "7"},
                      PathCompletionCase{"one_file_of_the_folder", "o", "ther.txt\"", " )\r", "2"}),
    CaseName());

TEST(Terminal, HistoryIsKeptButNeverAPassword) {
    TempDir state, work;
    writeFile(work / "notes.txt", "notes\n");
    {
        Terminal t({programPath()}, terminalEnv(state));
        ASSERT_TRUE(t.waitFor("tessaline> ")) << t.output();
        t.type("ZORV_Version ( \"platform\" )\r");
        ASSERT_TRUE(t.waitFor("Linux")) << t.output();
        t.type("ZORV_EncryptFile ( \"" + (work / "notes.txt") + "\" ; \"" + (work / "notes.txt.age") +
               "\" ; \"hunter2 secret\" )\r");
        ASSERT_TRUE(t.waitFor("0\r\ntessaline> ")) << t.output();
        t.type("quit\r");
        ASSERT_EQ(t.waitForExit(), 0) << t.output();
    }
    const std::string history = readFile(state / "tessaline/history");
    EXPECT_NE(history.find("ZORV_Version ( \"platform\" )\n"), std::string::npos) << history;
    EXPECT_EQ(history.find("hunter2"), std::string::npos) << history;
    struct stat st {};
    ASSERT_EQ(::stat((state / "tessaline/history").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the history is the user's alone";

    // A new session recalls the kept lines with Ctrl-P: "quit", then (the password's
    // line being left out) the call, which runs again.
    Terminal again({programPath()}, terminalEnv(state));
    ASSERT_TRUE(again.waitFor("tessaline> ")) << again.output();
    again.type("\x10\x10\r");
    ASSERT_TRUE(again.waitFor("Linux")) << again.output();
    again.type("quit\r");
    EXPECT_EQ(again.waitForExit(), 0) << again.output();
}

// A copy of the built bundle whose ZipFuncs.sh waits until the test writes a
// line into the pipe named by TESSALINE_TEST_GATE, then succeeds: a call of
// ZORV_CompressFile lasts exactly as long as the test wants.
std::string gatedBundle(const TempDir& dir) {
    std::string bundle = dir / "Tessaline.fmplugin";
    fs::copy(bundlePath(), bundle, fs::copy_options::recursive);
    const std::string script = bundle + "/Contents/Resources/ZipFuncs.sh";
    fs::remove(script);
    writeFile(script, "#!/bin/sh\nread -r line < \"$TESSALINE_TEST_GATE\"\nexit 0\n");
    return bundle;
}

// Opens the gate's writing end once its reader is there; -1 if `gaveUp` turns true first.
int openGateWhenWaitedOn(const std::string& gate, const std::atomic<bool>& gaveUp) {
    while (!gaveUp) {
        int fd = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) return fd;
        std::this_thread::yield();
    }
    return -1;
}

void release(int gateFd) {
    if (gateFd < 0) return;
    (void)!::write(gateFd, "go\n", 3);
    ::close(gateFd);
}

TEST(Terminal, ALongCallShowsItsElapsedTimeOnlyOnATerminal) {
    TempDir dir, work;
    const std::string bundle = gatedBundle(dir);
    writeFile(work / "notes.txt", "notes\n");
    const std::string piped = work / "piped.fifo", onTerminal = work / "terminal.fifo";
    ASSERT_EQ(::mkfifo(piped.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(onTerminal.c_str(), 0600), 0);

    // First the call whose standard error is a pipe; it is under way once its
    // script waits at the gate.
    std::atomic<bool> pipedEnded{false};
    ProcessResult pipedResult;
    std::thread pipedCall([&] {
        pipedResult =
            runTessaline({"--bundle", bundle, "call", "ZORV_CompressFile", work / "notes.txt", work / "piped.zip"},
                         {"TESSALINE_TEST_GATE=" + piped});
        pipedEnded = true;
    });
    const int pipedGate = openGateWhenWaitedOn(piped, pipedEnded);

    // Then the same on a terminal: its elapsed time shows after a second, so by
    // then the piped call has run longer than a second too.
    Terminal t(
        {programPath(), "--bundle", bundle, "call", "ZORV_CompressFile", work / "notes.txt", work / "terminal.zip"},
        {"TESSALINE_TEST_GATE=" + onTerminal});
    std::atomic<bool> terminalGaveUp{false};
    const int terminalGate = openGateWhenWaitedOn(onTerminal, terminalGaveUp);
    const bool shown = t.waitFor("running ZORV_CompressFile: 1.");
    release(terminalGate);
    release(pipedGate);
    pipedCall.join();

    EXPECT_TRUE(shown) << t.output();
    EXPECT_EQ(t.waitForExit(), 0) << t.output();
    EXPECT_NE(t.output().find(" \r0\r\n"), std::string::npos) << "the line is wiped before the result: " << t.output();
    EXPECT_EQ(pipedResult.exitCode, 0) << pipedResult.err;
    EXPECT_EQ(pipedResult.out, "0\n");
    EXPECT_EQ(pipedResult.err, "") << "nothing of it when standard error is not a terminal";
}

// The process under `pid` (a child, a child's child...) whose program is
// `name`, looked for until `deadline`; -1 when none came.
int descendantNamed(int pid, const std::string& name, std::chrono::steady_clock::time_point deadline) {
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<int> under{pid};
        for (size_t i = 0; i < under.size(); ++i) {
            std::error_code failed;
            const auto exe = fs::read_symlink("/proc/" + std::to_string(under[i]) + "/exe", failed);
            if (i > 0 && !failed && exe.filename() == name) return under[i];
            for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(under[i]) + "/task", failed)) {
                std::ifstream children(task.path() / "children");
                for (int child; children >> child;)
                    under.push_back(child);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

// 40 MB of words in no order: the helper deflates it for a good part of a second.
void writeLongWork(const std::string& path) {
    const char* const words[] = {"archive", "folder", "the", "of", "plug-in", "file", "zip", "value"};
    std::string data;
    data.reserve(41 << 20);
    uint64_t state = 42;
    while (data.size() < (40u << 20)) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        data += words[(state >> 33) % 8];
        data += ' ';
    }
    writeFile(path, data);
}

TEST(Terminal, CtrlCDuringACallStopsItsHelperAndTheSessionGoesOn) {
    TempDir state, work;
    writeLongWork(work / "big.txt");
    Terminal t({programPath()}, terminalEnv(state));
    ASSERT_TRUE(t.waitFor("tessaline> ")) << t.output();
    t.type("ZORV_CompressFile ( \"" + (work / "big.txt") + "\" ; \"" + (work / "big.zip") + "\" )\r");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const int helper = descendantNamed(t.pid(), "zipfuncs-helper", deadline);
    ASSERT_GT(helper, 0) << "the helper never ran: " << t.output();
    // Held still once it handles the signal, so that it cannot finish first.
    while (!signalCaught(helper, SIGINT) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(helper, SIGSTOP);
    while (!processStopped(helper) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    t.type("\x03"); // the terminal sends SIGINT to the session and its helper
    while (!signalPending(helper, SIGINT) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(helper, SIGCONT);

    ASSERT_TRUE(t.waitFor("!!ERROR!!\r\nerror -")) << t.output();
    ASSERT_TRUE(t.waitFor("tessaline> ")) << t.output();
    EXPECT_FALSE(processExists(helper)) << "the helper was waited for";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work.path()))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"big.txt"}) << "no archive, whole or partial, and nothing else";

    t.type("ZORV_Version ( \"platform\" )\r");
    ASSERT_TRUE(t.waitFor("\nLinux\r\n")) << t.output();
    t.type("quit\r");
    EXPECT_EQ(t.waitForExit(), 0) << t.output();
}

TEST(Terminal, CtrlCDuringTheTourRemovesItsScratchFolder) {
    TempDir tmp;
    Terminal t({programPath(), "tour"}, {"TMPDIR=" + tmp.path(), "DISPLAY=", "WAYLAND_DISPLAY="});
    ASSERT_TRUE(t.waitFor("> ZORV_Version")) << t.output();
    ASSERT_FALSE(fs::is_empty(tmp.path()));
    t.type("\x03");
    EXPECT_EQ(t.waitForExit(), 128 + SIGINT) << t.output();
    EXPECT_TRUE(fs::is_empty(tmp.path())) << "the scratch folder is removed";
    EXPECT_EQ(t.output().find("The last error"), std::string::npos) << "the tour stopped: " << t.output();
}

TEST(Terminal, TheTourSaysWhatToDoBeforeAChooserOpens) {
    // A display is named, but no chooser or opener is on PATH: the calls fail at
    // once and open nothing. What matters is that the words come before the call.
    TempDir tmp;
    auto r =
        runTessaline({"tour"}, {"TMPDIR=" + tmp.path(), "DISPLAY=:nowhere", "WAYLAND_DISPLAY=", "PATH=/nonexistent"});
    const size_t said = r.out.find("A file chooser opens now: pick any file and press OK");
    const size_t called = r.out.find("> ZORV_GetFilePath");
    ASSERT_NE(said, std::string::npos) << r.out;
    ASSERT_NE(called, std::string::npos) << r.out;
    EXPECT_LT(said, called);
}

} // namespace
} // namespace tessaline::test
