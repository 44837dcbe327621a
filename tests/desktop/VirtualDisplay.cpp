// Starting Xvfb with -displayfd: the server picks a free display number itself
// (so parallel cases never collide) and writes it to the descriptor once it
// accepts connections.
#include "VirtualDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

// Runs a private Xvfb child for as long as a VirtualDisplay object lives. The constructor opens a
// pipe, spawns the server with the write end as descriptor 3, then reads the display number back
// byte by byte up to a line end. A filled name_ marks success; otherwise failure_ holds the
// reason. The destructor stops and reaps the child recorded in pid_, even when no display was
// reported.
extern char** environ;

namespace tessaline::test {

bool programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

VirtualDisplay::VirtualDisplay() {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        failure_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Both pipe ends close on exec, while dup2 leaves descriptor 3 open in the server, matching
    // the "3" after -displayfd.
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    // posix_spawnp returns the error number itself, so the text below is built from that value and
    // not from errno.
    if (spawned != 0) {
        ::close(ready[0]);
        failure_ = std::string("cannot start Xvfb: ") + std::strerror(spawned);
        return;
    }
    pid_ = pid;

    std::string number;
    for (;;) {
        pollfd p{ready[0], POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0) break; // a server that is not up in 30 s will not come up
        char c;
        // The parent's write end is closed by now, so a server that exits early gives end of file
        // here and the loop ends at once instead of waiting out the poll.
        if (::read(ready[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(ready[0]);
    if (number.empty()) {
        failure_ = "Xvfb did not report a display";
        return;
    }
    name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    // A pid of -1 would make kill signal every process the user may signal, so an object that
    // spawned nothing must stop here.
    if (pid_ < 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace tessaline::test
