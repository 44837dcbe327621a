// Ctrl-C through a self-pipe: the handler only writes a byte, which the key
// reader sees beside the terminal in one poll, so a Ctrl-C is never lost
// between a look at a flag and a blocking read.
#include "ShellKeys.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace tessaline {

namespace {

constexpr int kEndOfLine = 0x05; // Ctrl-E: the cursor to the end, where "^C" is shown
constexpr int kAccept = '\r';
constexpr int kReplacement = 0xFFFD;

int gInterruptPipe[2] = {-1, -1};
volatile std::sig_atomic_t gInCall = 0;
volatile std::sig_atomic_t gCallInterrupts = 0;
struct sigaction gPreviousAction = {};

// After a Ctrl-C at the prompt: the line is still to be accepted.
bool gDropping = false;
bool gLineDropped = false;

void noteInterrupt(int) {
    const int saved = errno;
    if (gInCall != 0) gCallInterrupts = gCallInterrupts + 1;
    if (gInCall != 0 && gCallInterrupts >= 2) {
        // The call did not stop at the first: the second ends the program, as
        // Ctrl-C ends a call made alone.
        ::signal(SIGINT, SIG_DFL);
        ::raise(SIGINT);
    }
    // The terminal echoed "^C" where the cursor stood: the call's answer
    // comes on a line of its own.
    if (gInCall != 0) (void)!::write(STDERR_FILENO, "\n", 1);
    const char byte = 'c';
    (void)!::write(gInterruptPipe[1], &byte, 1);
    errno = saved;
}

void drainInterrupts() {
    char buffer[64];
    while (::read(gInterruptPipe[0], buffer, sizeof buffer) > 0) {
    }
}

void writeToTerminal(const char* text, size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(STDOUT_FILENO, text, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        text += put;
        size -= static_cast<size_t>(put);
    }
}

// One byte of the terminal; -1 at its end or on a failure, -2 on a Ctrl-C.
int nextByte(bool watchInterrupts) {
    while (true) {
        struct pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {gInterruptPipe[0], POLLIN, 0}};
        const int ready = ::poll(watched, watchInterrupts && gInterruptPipe[0] >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return -1;
        if (watchInterrupts && (watched[1].revents & POLLIN) != 0) {
            drainInterrupts();
            return -2;
        }
        unsigned char byte = 0;
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return got == 1 ? byte : -1;
    }
}

// The rest of a UTF-8 sequence after its lead byte; U+FFFD for a broken one.
int decodeRest(int lead) {
    int count = 0;
    int value = 0;
    if ((lead & 0xE0) == 0xC0) {
        count = 1;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 3;
        value = lead & 0x07;
    } else {
        return kReplacement;
    }
    for (int i = 0; i < count; ++i) {
        const int next = nextByte(false);
        if (next < 0) return -1;
        if ((next & 0xC0) != 0x80) return kReplacement;
        value = (value << 6) | (next & 0x3F);
    }
    return value;
}

} // namespace

SessionInterrupts::SessionInterrupts() {
    if (::pipe2(gInterruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gInterruptPipe[0] = gInterruptPipe[1] = -1;
        return;
    }
    struct sigaction action = {};
    action.sa_handler = noteInterrupt;
    action.sa_flags = SA_RESTART; // the plug-in's calls go on undisturbed
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &gPreviousAction);
}

SessionInterrupts::~SessionInterrupts() {
    if (gInterruptPipe[0] < 0) return;
    ::sigaction(SIGINT, &gPreviousAction, nullptr);
    ::close(gInterruptPipe[0]);
    ::close(gInterruptPipe[1]);
    gInterruptPipe[0] = gInterruptPipe[1] = -1;
}

void SessionInterrupts::beforePrompt() {
    gInCall = 0;
    if (gInterruptPipe[0] >= 0) drainInterrupts();
    gDropping = false;
    gLineDropped = false;
}

bool SessionInterrupts::lineDropped() const { return gLineDropped; }

void SessionInterrupts::callStarts() {
    gCallInterrupts = 0;
    gInCall = 1;
}

int readKey(FILE* /*in*/) {
    // A Ctrl-C at the prompt: the cursor goes to the end of the line, "^C" is
    // shown there, and the line is accepted so that libedit ends it on the
    // screen as any other; the session then throws it away.
    if (gDropping) {
        gDropping = false;
        writeToTerminal("^C", 2);
        return kAccept;
    }
    const int byte = nextByte(true);
    if (byte == -2) {
        gLineDropped = true;
        gDropping = true;
        return kEndOfLine;
    }
    if (byte < 0x80) return byte;
    return decodeRest(byte);
}

} // namespace tessaline
