// Helpers of the file-operation tests.
#include "FileopsTestSupport.h"

#include "TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

// Supplies the file-operation tests with tree building, inspection of paths, ways to start the
// program, and the common check of a table row. runTreeCase ties these together: it fills in the
// case's folder, calls the function by the chosen path, checks answer and last error, then
// compares the tree through expectHoldings and looks for work items through leftovers. Helpers for
// very deep trees work on folder descriptors instead of long paths. environ, which POSIX leaves to
// the program to declare, is passed on by startTessaline so that the program gets the test's
// environment.
extern char** environ;

namespace tessaline::test {

namespace fs = std::filesystem;

std::string inFolder(const std::string& text, const std::string& folder) { return replacedAll(text, "{d}", folder); }

std::vector<std::string> inFolder(const std::vector<std::string>& texts, const std::string& folder) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const auto& text : texts)
        out.push_back(inFolder(text, folder));
    return out;
}

Value callThroughStep(PluginHost& host, const std::string& name, const std::vector<std::string>& args) {
    std::vector<Value> values;
    values.reserve(args.size());
    for (const auto& arg : args)
        values.push_back(Value::fromUtf8(arg));
    return host.callStep(name, values).result;
}

std::string holding(const std::string& path) {
    struct stat st {};
    // lstat looks at the item itself, so a broken link still counts as a link. Any failure of
    // lstat reads as "none".
    if (::lstat(path.c_str(), &st) != 0) return "none";
    if (S_ISLNK(st.st_mode)) return "link:" + fs::read_symlink(path).string();
    if (S_ISDIR(st.st_mode)) return "folder";
    return "file:" + readFile(path);
}

void expectHoldings(const std::string& root, const std::vector<Holding>& expected) {
    for (const auto& [path, holds] : expected) {
        // Both sides are filled in, since a link's target can hold "{d}" too. With root /tmp/x,
        // the path "here{d}/Volumes/made" becomes /tmp/x/here/tmp/x/Volumes/made.
        EXPECT_EQ(holding(root + "/" + inFolder(path, root)), inFolder(holds, root)) << "at " << path;
    }
}

std::vector<std::string> leftovers(const std::string& root) {
    std::vector<std::string> found;
    std::error_code ec;
    // Links to folders are not entered by default, so the search stays in the tree even where a
    // link leads out of it.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().filename().string().starts_with(".tessaline-")) found.push_back(it->path().string());
    }
    return found;
}

void makeHardLink(const std::string& existing, const std::string& link) { fs::create_hard_link(existing, link); }

void makeSymlink(const std::string& target, const std::string& link) { fs::create_symlink(target, link); }

void setMode(const std::string& path, unsigned mode) { ::chmod(path.c_str(), mode); }

unsigned modeOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

void setModificationTime(const std::string& path, long long seconds) {
    // The first entry is the access time, the second the modification time.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

long long modificationTimeOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mtim.tv_sec;
}

unsigned long long deviceOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_dev;
}

std::string otherFileSystemRoot() {
    const std::string temporary = temporaryRoot();
    for (const char* candidate : {"/dev/shm", "/run/shm"}) {
        // Creating items in a folder needs both write and search permission. An equal device
        // number would mean the same file system, where a plain rename still works.
        if (::access(candidate, W_OK | X_OK) == 0 && deviceOf(candidate) != deviceOf(temporary)) return candidate;
    }
    return "";
}

ProcessResult runTessalineWithFileSizeLimit(unsigned long long bytes, const std::vector<std::string>& args,
                                            const std::vector<std::string>& extraEnv) {
    // The signal's default action, which ends a process that writes past the
    // limit: the program must hold it off itself.
    ::signal(SIGXFSZ, SIG_DFL);
    return runTessalineUnder({"prlimit", "--fsize=" + std::to_string(bytes)}, args, extraEnv);
}

// Each step names just "d" relative to the folder opened before it, so the path length limit never
// applies. The function returns void because the ASSERT macros leave it with a plain return.
void makeDeepTree(const std::string& root, int levels, const std::string& leaf) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < levels; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    const int file = ::openat(fd, "leaf", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ::close(fd);
    ASSERT_GE(file, 0);
    EXPECT_EQ(::write(file, leaf.data(), leaf.size()), static_cast<ssize_t>(leaf.size()));
    ::close(file);
}

DeepTree deepTreeLevels(const std::string& root) {
    DeepTree tree;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // An unopened root gives level 0 and an empty leaf, which differs from "none", the answer for
    // a chain without a leaf.
    if (fd < 0) return tree;
    while (true) {
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) break;
        ::close(fd);
        fd = next;
        ++tree.levels;
    }
    tree.leaf = "none";
    const int file = ::openat(fd, "leaf", O_RDONLY | O_CLOEXEC);
    if (file >= 0) {
        char buffer[256];
        // One read into 256 bytes: a longer leaf would come back cut, so tests need to keep it
        // short.
        const ssize_t n = ::read(file, buffer, sizeof buffer);
        tree.leaf.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
        ::close(file);
    }
    ::close(fd);
    return tree;
}

void removeAnyDepth(const std::string& path) { runProgram({"rm", "-rf", "--", path}); }

int startTessaline(const std::vector<std::string>& args) {
    std::vector<std::string> argv = tessalineCommand(args);
    std::vector<char*> pointers = argumentPointers(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must be a path to the program.
    const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int waitForProgram(int pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        // A signal may interrupt the wait, which is then taken up again; any other error gives -1.
        if (errno != EINTR) return -1;
    }
    // For example, a program ended by SIGKILL, signal 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Value TreeCaseTest::runTreeCase(const TreeCase& c, const std::string& function, const std::string& folder) {
    const auto args = inFolder(c.args, folder);
    const Value answer = c.path == CallPath::ScriptStep ? callThroughStep(host, function, args) : call(function, args);
    if (c.number == 0) {
        EXPECT_EQ(answer.printed(), "0") << lastError();
        // A success must also leave the last error number at 0, not only answer 0.
        EXPECT_EQ(lastErrorNumber(), "0");
    } else {
        EXPECT_ZORV_ERROR(answer, c.number);
    }
    expectHoldings(folder, c.afterwards);
    // Checked after failed calls too, since those must clean up their work items as well.
    EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
    return answer;
}

} // namespace tessaline::test
