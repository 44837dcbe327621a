// The step log of a compress call through the real host, and the system-log
// line of release 5.0.2.0's folder compression.
#include "StandInBundle.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace tessaline::test;

namespace {

class StepLog : public StandInBundleTest {
protected:
    void SetUp() override {
        ::setenv("HOME", home.path().c_str(), 1);
        // Runs after HOME is set, so that anything the base class starts or loads already sees the
        // temporary home.
        StandInBundleTest::SetUp();
    }

    std::string logFile() const { return home / "Desktop/BRAKKEN/TESSALINE/LogFile.txt"; }

    // (tabs, text) of every line after the start marker.
    std::vector<std::pair<int, std::string>> stepLines() const {
        std::vector<std::pair<int, std::string>> out;
        std::istringstream in(readFile(logFile()));
        std::string line;
        std::getline(in, line); // the start marker
        while (std::getline(in, line)) {
            // Tabs are counted from the 18th character on, so a line needs at least 17 characters.
            // With 17 characters followed by three tabs and "script finished", i stops at 20 and
            // the pair is (3, "script finished").
            size_t i = 17;
            while (i < line.size() && line[i] == '\t')
                ++i;
            out.emplace_back(static_cast<int>(i - 17), line.substr(i));
        }
        return out;
    }

    // gtest builds a new fixture object for each test, so a test does not find the log lines of an
    // earlier one.
    TempDir home;
};

#if !defined(TESSALINE_RELEASE_5020)

TEST_F(StepLog, ASuccessfulCompressOfAFileWritesEveryStep) {
    ASSERT_EQ(callPrinted("ZORV_LogSet", {"1"}), "0");
    ::setenv("ZIPFUNCS_APPEND_TO", logFile().c_str(), 1); // the script's last act, before its output ends
    ::setenv("ZIPFUNCS_NOISE", "300000", 1);
    // The script appends to the same log file that the host is writing, which makes the order of
    // the two visible in the expected lines.
    ASSERT_EQ(call("ZORV_CompressFile", {work / "notes.txt", work / "notes.zip"}).printed(), "0") << lastError();

    const std::string script = standInScriptOf(bundle);
    // The script gets one argument string of four fields: source folder, destination folder,
    // source name, destination name. The folders keep their closing slash.
    const std::string argument = "zip|" + work.path() + "/|" + work.path() + "/|notes.txt|notes.zip";
    // The list is compared whole, so an extra, missing or moved line fails. One tab marks the
    // entry and exit of the called function, two its own steps and the entry and exit of ZipAFile,
    // three the steps inside ZipAFile. "script finished" stands before the clean-up, which shows
    // that the host waited for the script to end.
    const std::vector<std::pair<int, std::string>> expected{
        {1, "FUNCTION ENTER: ZORV_CompressFile"},
        {2, "Checking source path"},
        {2, "Checking destination path"},
        {2, "Determining if Source Path is a file or folder"},
        {2, "Source is a file. Calling ZipAFile..."},
        {2, "FUNCTION ENTER: ZipAFile"},
        {3, "Getting path of the source"},
        {3, "Getting name of the source"},
        {3, "Getting path of the destination"},
        {3, "Getting name of the destination"},
        {3, "Converting paths and names to char* variables"},
        {3, "Getting bundle resource URL"},
        {3, script},
        {3, "No errors so far... Creating shell command"},
        {3, "printf '%s' '" + argument + "' | /bin/sh '" + script + "'"},
        {3, "script finished"},
        {3, "Cleaning up all the variables"},
        {2, "FUNCTION EXIT: ZipAFile"},
        {2, "Done calling zip function!"},
        {2, "Zip successful!"},
        {2, "Returning Done with ZORV_CompressFile"},
        {1, "FUNCTION EXIT: ZORV_CompressFile"},
    };
    EXPECT_EQ(stepLines(), expected);
}

TEST_F(StepLog, AMissingScriptAndAFailedDotTestEndZipAFileEarly) {
    // Makes the first call fail at the bundle lookup, after its paths have been taken apart.
    std::remove(standInScriptOf(bundle).c_str());
    callPrinted("ZORV_LogSet", {"1"});
    call("ZORV_CompressFile", {work / "notes.txt", work / "notes.zip"});
    // "archive" has no dot, so this call stops at the destination path. That step comes before the
    // bundle lookup, so the missing script plays no part here.
    call("ZORV_CompressFile", {work / "notes.txt", work / "archive"});
    const std::vector<std::pair<int, std::string>> lines = stepLines();
    // Looks for a line anywhere in the log; the order of the two failures is not checked.
    auto contains = [&](int tabs, const std::string& text) {
        return std::find(lines.begin(), lines.end(), std::make_pair(tabs, text)) != lines.end();
    };
    EXPECT_TRUE(contains(3, "Error - Getting bundle resource URL or file system representation of the bundle"));
    EXPECT_TRUE(contains(3, "Got an error when trying to get destination file path!"));
    EXPECT_TRUE(contains(2, "Returning Error: Failed to compress file, unknown error"));
    EXPECT_TRUE(contains(2, "Returning Error: Failed to compress file, source not found"));
    // One clean-up for each call: leaving ZipAFile early must not skip it.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::make_pair(3, std::string("Cleaning up all the variables"))),
              2);
    EXPECT_EQ(lines.back(), std::make_pair(1, std::string("FUNCTION EXIT: ZORV_CompressFile")));
}

TEST_F(StepLog, AShellThatCannotBeStartedIsAPipeFailure) {
    callPrinted("ZORV_LogSet", {"1"});
    // EAGAIN is what a spawn reports when the system has no room for another process.
    planSystemCallFault(bundle, 1, EAGAIN, "posix_spawn");
    EXPECT_ZORV_ERROR(call("ZORV_CompressFile", {work / "notes.txt", work / "notes.zip"}), -8022);
    planSystemCallFault(bundle, 0, 0, nullptr);
    // The number is the same -8022 that a failing script gives, so this record and the log line
    // below are what show that no script ran.
    EXPECT_EQ(recorded(), "(not run)");
    const std::vector<std::pair<int, std::string>> lines = stepLines();
    const auto failed =
        std::find(lines.begin(), lines.end(),
                  std::make_pair(3, std::string("Error - Failed to create the pipe to the shell script.")));
    // Has to stop the test here, because the next line dereferences the iterator.
    ASSERT_NE(failed, lines.end());
    EXPECT_EQ(*(failed + 1), std::make_pair(3, std::string("Cleaning up all the variables")));
}

// The shell is /bin/sh, never looked up: a PATH without it changes nothing.
TEST_F(StepLog, APathWithoutAShellStillFindsTheShell) {
    TempDir onlyCat; // what the stand-in needs
    // The new PATH holds cat and nothing else. A shell looked up by name would not be found there,
    // while the script can still run cat.
    std::filesystem::create_symlink("/usr/bin/cat", onlyCat / "cat");
    ::setenv("PATH", onlyCat.path().c_str(), 1);
    EXPECT_EQ(call("ZORV_CompressFile", {work / "notes.txt", work / "notes.zip"}).printed(), "0") << lastError();
    EXPECT_EQ(recorded(), "zip|" + work.path() + "/|" + work.path() + "/|notes.txt|notes.zip");
}

// What the script says last on its standard error becomes one line of the
// log, after its run and before the clean-up; the password never does.
TEST_F(StepLog, TheScriptsLastWordOnStandardErrorIsLogged) {
    ASSERT_EQ(callPrinted("ZORV_LogSet", {"1"}), "0");
    ::setenv("ZIPFUNCS_COMPLAINT", "zipfuncs: the disk is full", 1);
    // 74 has no special meaning for compress, so the call ends in the ordinary unknown failure.
    exitWith(74);
    EXPECT_ZORV_ERROR(call("ZORV_CompressFile", {work / "notes.txt", work / "notes.zip"}), -8022);
    ::setenv("ZIPFUNCS_COMPLAINT", "zipfuncs: wrong password Sekr3t", 1);
    exitWith(82);
    // The password given here is the word the script has just been told to complain about, so the
    // log has something to mask.
    EXPECT_ZORV_ERROR(call("ZORV_DecryptAndExpand", {work / "archive.zip", "", "Sekr3t"}), -8025);

    const std::vector<std::pair<int, std::string>> lines = stepLines();
    const auto said =
        std::find(lines.begin(), lines.end(), std::make_pair(3, std::string("zipfuncs: the disk is full")));
    ASSERT_NE(said, lines.end());
    EXPECT_EQ(*(said + 1), std::make_pair(3, std::string("Cleaning up all the variables")));
    // Of several lines on standard error, the earlier ones are dropped and the last is kept.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.second == "first words"; }), 0);
    // ZORV_DecryptAndExpand writes no entry or exit lines, so the script's words stand at one tab
    // and end the log. The password inside them has become ***.
    EXPECT_EQ(lines.back(), std::make_pair(1, std::string("zipfuncs: wrong password ***")));
    // Searches the raw file, including the start marker and the line beginnings that stepLines
    // cuts off.
    EXPECT_EQ(readFile(logFile()).find("Sekr3t"), std::string::npos);
}

// Without a log nothing of the script's standard error is kept anywhere, and
// none of it reaches the host program's own output.
TEST_F(StandInBundleTest, TheScriptsStandardErrorNeverReachesTheHostsOutput) {
    // A separate process is used so that its two output streams can be captured whole.
    const ProcessResult r = runTessaline(
        {"--bundle", bundle, "call", "ZORV_DecryptFile", work / "n.age", work / "n.txt", "pw"},
        {"ZIPFUNCS_RECORD=" + recordFile, "ZIPFUNCS_COMPLAINT=zipfuncs: wrong password", "ZIPFUNCS_STATUS=1"});
    EXPECT_EQ(r.out, "!!ERROR!!\n");
    // Standard error need not be empty, as the program reports the failed call there itself; it
    // must just hold none of the script's words.
    EXPECT_EQ(r.err.find("zipfuncs"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("first words"), std::string::npos) << r.err;
}

TEST_F(StepLog, OnlyZipAFileOfTheBridgeWritesStepLines) {
    callPrinted("ZORV_LogSet", {"1"});
    call("ZORV_CompressFile", {work / "Photos", work / "Photos.zip"});
    call("ZORV_ExpandFile", {work / "archive.zip", ""});
    call("ZORV_CompressAndEncrypt", {work / "notes.txt", work / "s.zip", "Sekr3t"});
    call("ZORV_DecryptAndExpand", {work / "archive.zip", "", "Sekr3t"});
    // Nine lines for four calls, all from the first. No line has three tabs: ZipAFolder, unlike
    // ZipAFile, logs no steps of its own.
    const std::vector<std::pair<int, std::string>> expected{
        {1, "FUNCTION ENTER: ZORV_CompressFile"},
        {2, "Checking source path"},
        {2, "Checking destination path"},
        {2, "Determining if Source Path is a file or folder"},
        {2, "Source is a folder. Calling ZipAFolder..."},
        {2, "Done calling zip function!"},
        {2, "Zip successful!"},
        {2, "Returning Done with ZORV_CompressFile"},
        {1, "FUNCTION EXIT: ZORV_CompressFile"},
    };
    EXPECT_EQ(stepLines(), expected);
    EXPECT_EQ(readFile(logFile()).find("Sekr3t"), std::string::npos);
}

#endif

// In a private mount namespace a datagram socket stands at /dev/log, so the
// system-log line can be read back without touching the machine's own log.
TEST_F(StandInBundleTest, OnlyRelease5020WritesTheFolderCommandToTheSystemLog) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private /dev";
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    // Mounts are often shared between namespaces by default. Without this step the tmpfs below
    // could spread to the machine's real /dev.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(::mount("tmpfs", "/dev", "tmpfs", 0, nullptr), 0) << std::strerror(errno);
    // The empty tmpfs hides the usual devices, so the null device, character device 1:3 on Linux,
    // is made again for programs that open it.
    ASSERT_EQ(::mknod("/dev/null", S_IFCHR | 0666, ::makedev(1, 3)), 0) << std::strerror(errno);
    const int listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "/dev/log");
    // Has to be bound before the first call, since a message sent while nothing stands at /dev/log
    // is lost.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);

    ASSERT_EQ(call("ZORV_CompressFile", {work / "Photos", work / "Photos.zip"}).printed(), "0") << lastError();
    ASSERT_EQ(call("ZORV_CompressFile", {work / "notes.txt", work / "notes.zip"}).printed(), "0") << lastError();
    // A folder again, but with a password: its command must not be logged in either release.
    ASSERT_EQ(call("ZORV_CompressAndEncrypt", {work / "Photos", work / "Secret.zip", "Sekr3t"}).printed(), "0")
        << lastError();

    std::vector<std::string> messages;
    char buffer[65536];
    // A local datagram is queued by the time its sender goes on, so the messages are already here.
    // With MSG_DONTWAIT an empty queue gives -1 and ends the loop instead of blocking.
    for (ssize_t got; (got = ::recv(listener, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
        messages.emplace_back(buffer, static_cast<size_t>(got));
    }
    ::close(listener);
    const std::string command = "printf '%s' 'zip|" + work.path() + "/|" + work.path() +
                                "/|Photos|Photos.zip' | /bin/sh '" + standInScriptOf(bundle) + "'";
    for (const std::string& message : messages)
        EXPECT_EQ(message.find("Sekr3t"), std::string::npos) << message;
#if defined(TESSALINE_RELEASE_5020)
    ASSERT_EQ(messages.size(), 1u);
    // Only the end is compared, because syslog puts its own prefix before the text.
    EXPECT_TRUE(messages[0].ends_with(command)) << messages[0];
#else
    // gtest evaluates the streamed part only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(messages.empty()) << messages.front();
#endif
}

} // namespace
