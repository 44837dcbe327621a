// Test support: paths of the built parts, temporary folders, child processes,
// and the plug-in fixture.
#include "TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

// Gives tests their files, child processes and loaded plug-in. Runs of the host program share one
// path: tessalineCommand builds the argument list, the variants put a prefix before it, and
// runProgram spawns it, feeds its input and collects its outputs and exit code. The work factor
// variable is state shared by the whole process: children inherit it through environmentWith, so a
// RealWorkFactor affects the programs started while it lives. PluginTest spawns nothing itself and
// makes its calls through its host member.
extern char** environ;

namespace tessaline::test {

namespace fs = std::filesystem;

std::string bundlePath() { return TESSALINE_TEST_BUNDLE; }
std::string programPath() { return TESSALINE_TEST_PROGRAM; }
std::string sourceDir() { return TESSALINE_TEST_SOURCE_DIR; }

namespace {

constexpr const char* kWorkFactorControl = "ZIPFUNCS_TEST_WORK_FACTOR";
constexpr const char* kTestWorkFactor = "10";

// Set as the program starts, before any test or thread.
const bool kTestWorkFactorSet = ::setenv(kWorkFactorControl, kTestWorkFactor, 1) == 0;

} // namespace

// A child gets its environment when it is started, so programs already running keep the factor
// they had. This changes the whole process's environment, so no other thread may be using it
// meanwhile.
RealWorkFactor::RealWorkFactor() { ::unsetenv(kWorkFactorControl); }

// Objects must not overlap: the first to end puts the test factor back even while another still
// lives.
RealWorkFactor::~RealWorkFactor() {
    if (kTestWorkFactorSet) ::setenv(kWorkFactorControl, kTestWorkFactor, 1);
}

std::string temporaryRoot() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

TempDir::TempDir(const std::string& parent) {
    // mkdtemp writes the chosen name over the X characters, so the string must be writable and
    // afterwards holds the real path.
    std::string pattern = parent + "/tessaline-test-XXXXXX";
    // Only the last folder is made, so the parent must exist. mkdtemp gives it mode 0700, which
    // the chmod then widens for other users, whatever the umask.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    ::chmod(pattern.c_str(), 0777);
    path_ = pattern;
}

TempDir::~TempDir() {
    // Errors go into a code because an exception leaving a destructor would end the test program.
    std::error_code ec;
    // Give back write permission that a case may have taken away, so everything goes.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator opens a folder only when it is next advanced, so the mode is changed in
        // time to descend. Links are left out because chmod follows them and could change
        // something outside the tree. Files need no change: removing an entry takes write
        // permission on its folder.
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0777);
    }
    ::chmod(path_.c_str(), 0777);
    fs::remove_all(path_, ec);
}

std::string replacedAll(std::string text, std::string_view from, std::string_view to) {
    // Going on after the inserted text keeps this finite when `to` contains `from`: "aba" with "a"
    // replaced by "aa" resumes at 2, finds the last "a" at 3 and gives "aabaa".
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

void writeFile(const std::string& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    // An empty file inserts nothing and sets the fail bit of `s`, but str() still gives the empty
    // string.
    s << in.rdbuf();
    return s.str();
}

void makeFolders(const std::string& path) { fs::create_directories(path); }

bool pathExists(const std::string& path) {
    struct stat st {};
    // Any lstat failure counts as absent, a parent folder that may not be searched included.
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // Entries apply in order, so the last one for a name wins: "A=1" then "A=" leaves A unset.
    // Only the first "=" splits, so "A=b=c" sets A to "b=c"; an entry without "=" is ignored.
    for (const auto& entry : extra) {
        auto eq = entry.find('=');
        if (eq == std::string::npos) continue;
        std::string name = entry.substr(0, eq), value = entry.substr(eq + 1);
        if (value.empty()) {
            env.erase(name);
        } else {
            env[name] = value;
        }
    }
    std::vector<std::string> out;
    for (auto& [name, value] : env)
        out.push_back(name + "=" + value);
    return out;
}

// The pointers lead into the caller's strings, which must outlive the result and stay unchanged in
// the meantime.
std::vector<char*> argumentPointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

namespace {

// Writes to a child's input. A child that ends without reading it all must not
// end the test by SIGPIPE: the signal is held around the write and a pending
// one taken away, so the write just fails with EPIPE.
ssize_t writeToChild(int fd, const char* data, size_t size) {
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t written = ::write(fd, data, size);
    // The pending signal has to be taken before the old mask returns, or it would be delivered at
    // that moment. The zero timeout keeps this from waiting when none is pending.
    if (written < 0 && errno == EPIPE) {
        const struct timespec noWait {};
        ::sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

} // namespace

ProcessResult runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                         const std::string& input) {
    int inPipe[2], outPipe[2], errPipe[2];
    // Close-on-exec leaves the child only the copies dup2 makes as 0, 1 and 2. If it inherited the
    // write end of its own input, it would never see that input end.
    if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environmentWith(extraEnv);
    auto argp = argumentPointers(args);
    auto envp = argumentPointers(env);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
    // The parent must also drop the child's ends: while it held a write end of an output pipe,
    // reading that pipe would never reach the end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ProcessResult r;
    // No child exists here, so there is nothing to wait for, and exitCode keeps its default of -1.
    if (rc != 0) {
        ::close(inPipe[1]);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        r.err = std::string("cannot start ") + args[0] + ": " + std::strerror(rc);
        return r;
    }
    // Feed input and drain both outputs together, so that no pipe fills up.
    size_t written = 0;
    // Closing at once gives the child an immediate end of input; -1 marks the end as closed for
    // the loop below.
    if (input.empty()) {
        ::close(inPipe[1]);
        inPipe[1] = -1;
    }
    std::string* sinks[2] = {&r.out, &r.err};
    int fds[2] = {outPipe[0], errPipe[0]};
    int open = 2;
    while (open > 0 || inPipe[1] >= 0) {
        pollfd p[3];
        int n = 0;
        for (int i = 0; i < 2; ++i) {
            if (fds[i] >= 0) p[n++] = {fds[i], POLLIN, 0};
        }
        if (inPipe[1] >= 0) p[n++] = {inPipe[1], POLLOUT, 0};
        // An interrupted poll leaves every revents at 0, so the entries are skipped and the next
        // round polls again.
        if (::poll(p, static_cast<nfds_t>(n), -1) < 0 && errno != EINTR) break;
        for (int k = 0; k < n; ++k) {
            // A hang-up or error also counts as ready; the read or write that follows then finds
            // the end and closes the descriptor.
            if (p[k].revents == 0) continue;
            if (p[k].fd == inPipe[1]) {
                ssize_t w = writeToChild(inPipe[1], input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // A child that stops reading early is not treated as a failure: its input is
                // closed and its outputs are still collected.
                if (w < 0 || written == input.size()) {
                    ::close(inPipe[1]);
                    inPipe[1] = -1;
                }
                continue;
            }
            for (int i = 0; i < 2; ++i) {
                // Matched by descriptor, since positions in `p` shift: once standard output has
                // ended, standard error is p[0] but still belongs to sinks[1].
                if (p[k].fd != fds[i]) continue;
                char buf[65536];
                ssize_t got = ::read(fds[i], buf, sizeof buf);
                if (got > 0) {
                    sinks[i]->append(buf, static_cast<size_t>(got));
                } else {
                    ::close(fds[i]);
                    fds[i] = -1;
                    --open;
                }
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by signal 9 gives 137, as a shell would report it.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

std::vector<std::string> tessalineCommand(const std::vector<std::string>& args) {
    std::vector<std::string> argv{programPath(), "--bundle", bundlePath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

ProcessResult runTessaline(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                           const std::string& input) {
    return runProgram(tessalineCommand(args), extraEnv, input);
}

ProcessResult runTessalineUnder(std::vector<std::string> prefix, const std::vector<std::string>& args,
                                const std::vector<std::string>& extraEnv, const std::string& input) {
    const std::vector<std::string> command = tessalineCommand(args);
    prefix.insert(prefix.end(), command.begin(), command.end());
    return runProgram(prefix, extraEnv, input);
}

bool canRunAsNobody() { return ::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0; }

ProcessResult runTessalineAsNobody(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env = extraEnv;
    // Added last, so it wins over a HOME in `extraEnv`.
    env.push_back("HOME=/nonexistent");
    return runTessalineUnder({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"}, args, env);
}

ChildReport readChildReport(const std::string& text) {
    ChildReport report;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Tested before the name and value form, because a descriptor's target may itself hold a
        // colon, as in "3 -> socket:[123]". The number is what stands between the arrow and the
        // space before it.
        if (const auto arrow = line.find(" -> "); arrow != std::string::npos) {
            const auto space = line.rfind(' ', arrow - 1);
            report.descriptors[std::stoi(line.substr(space + 1, arrow - space - 1))] = line.substr(arrow + 4);
        } else if (const auto end = line.find_first_of(": "); end != std::string::npos) {
            // The name ends at the first colon or space and the value starts after the run of
            // separators: "session 42" gives "42", and "Groups:" gives an empty value.
            const auto value = line.find_first_not_of(": \t", end);
            report.lines[line.substr(0, end)] = value == std::string::npos ? "" : line.substr(value);
        }
    }
    return report;
}

// A failed assertion here makes googletest skip the case's body, but TearDown still runs.
void PluginTest::SetUp() {
    host.load(bundlePath());
    ASSERT_EQ(host.initialise(kCurrentInterfaceVersion), 65);
}

// Runs when the body's local values are gone but before `host` is destroyed.
void PluginTest::TearDown() { EXPECT_EQ(liveHostObjects(), 0) << "host objects left alive"; }

Value PluginTest::call(const std::string& name, const std::vector<std::string>& args) {
    std::vector<Value> values;
    for (const auto& a : args)
        values.push_back(Value::fromUtf8(a));
    return host.call(name, values).result;
}

std::string PluginTest::callPrinted(const std::string& name, const std::vector<std::string>& args) {
    return call(name, args).printed();
}

std::string PluginTest::lastError() { return call("ZORV_GetLastError").printed(); }

std::string PluginTest::lastErrorNumber() { return call("ZORV_GetLastError", {"NUMBER"}).printed(); }

std::vector<std::string> namesOf(const std::string& list) {
    std::vector<std::string> names;
    std::istringstream in(list);
    // A final line feed adds no name, but an empty line inside is kept: "a\n\nb\n" gives "a", ""
    // and "b".
    for (std::string name; std::getline(in, name, '\n');)
        names.push_back(name);
    return names;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace tessaline::test
