// Background programs for the tests that watch a call while it runs.
#include "RunningProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace tessaline::test {

namespace {

// The ids of the process's children, from every thread's list.
std::vector<int> childrenOf(int pid) {
    std::vector<int> children;
    std::error_code failed;
    // Opening the listing with an error code turns a process that has already gone into an empty
    // result instead of an exception.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", failed)) {
        std::ifstream list(task.path() / "children");
        for (int child; list >> child;)
            children.push_back(child);
    }
    return children;
}

} // namespace

RunningProgram::RunningProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                               bool ownProcessGroup) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Files rather than pipes: the program can write as much as it likes without blocking while
    // the test is busy watching it.
    const std::string out = outputs_ / "out", err = outputs_ / "err";
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownProcessGroup) {
        // Group 0 means a new group whose id is the child's own pid, so a test can signal the
        // whole group with kill(-pid()). The flag below is what makes posix_spawn apply it.
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    }
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environmentWith(extraEnv);
    auto argp = argumentPointers(args);
    auto envp = argumentPointers(env);
    const int rc = ::posix_spawn(&pid_, args[0].c_str(), &actions, &attributes, argp.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so `rc` and not errno goes to strerror.
    if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
}

RunningProgram::~RunningProgram() {
    // wait() leaves -1 here. Passing that to kill would signal every process the test may reach.
    if (pid_ < 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

int RunningProgram::awaitDescendantNamed(const std::string& name) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<int> under = childrenOf(pid_);
        // Breadth-first: `under` grows while it is walked, so the loop goes by index, as an insert
        // can invalidate iterators. With child 10 and its child 20 the list goes from {10} to {10,
        // 20}.
        for (size_t i = 0; i < under.size(); ++i) {
            std::error_code failed;
            // The link names the binary being executed, so a running script shows up as its shell.
            // A process that has gone makes the read fail and is passed over.
            const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(under[i]) + "/exe", failed);
            if (!failed && exe.filename() == name) return under[i];
            const std::vector<int> further = childrenOf(under[i]);
            under.insert(under.end(), further.begin(), further.end());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

bool RunningProgram::hasEnded() const {
    // WNOWAIT leaves the exit status for wait() to collect. With WNOHANG the call also returns 0
    // when nothing has ended, and only the zeroed si_pid tells the two apart.
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
}

ProcessResult RunningProgram::wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Cleared before the files are read, so that an exception from readFile cannot make the
    // destructor kill an id that is already reaped.
    pid_ = -1;
    ProcessResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = readFile(outputs_ / "out");
    r.err = readFile(outputs_ / "err");
    return r;
}

// Signal 0 delivers nothing and only checks the target; EPERM means the process is there but
// belongs to another user.
bool processExists(int pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

namespace {

bool signalInLines(int pid, int signal, std::initializer_list<std::string_view> names) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        for (const std::string_view name : names) {
            if (!line.starts_with(name)) continue;
            // The masks are hexadecimal with signal n at bit n - 1: SIGTERM, 15, is bit 14, or
            // 4000. A process that has gone gives no lines and so false.
            const unsigned long long mask = std::strtoull(line.c_str() + name.size(), nullptr, 16);
            if ((mask >> (signal - 1)) & 1ULL) return true;
        }
    }
    return false;
}

} // namespace

bool signalPending(int pid, int signal) { return signalInLines(pid, signal, {"SigPnd:", "ShdPnd:"}); }

bool signalBlocked(int pid, int signal) { return signalInLines(pid, signal, {"SigBlk:"}); }

bool processStopped(int pid) {
    const std::string stat = [&] {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        std::getline(in, text);
        return text;
    }();
    // The program name stands in parentheses and may itself hold ")" or spaces, so the last ")" is
    // sought. In "42 (a) b) T 1" the state letter is two characters after it.
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

bool signalCaught(int pid, int signal) { return signalInLines(pid, signal, {"SigCgt:"}); }

} // namespace tessaline::test
