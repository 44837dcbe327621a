// The keys of the interactive session and its Ctrl-C. libedit reads every key
// through readKey: at the prompt Ctrl-C drops the line being typed (it is shown
// with "^C" after it and a fresh prompt follows); during a call the first
// Ctrl-C is left to the call (the plug-in passes it on to the helper program
// it runs, which stops and takes away what it had made, and the call answers
// its error), a second one during the same call ends the program as Ctrl-C
// ends a one-shot call. Keys are read as UTF-8 and handed to libedit as
// characters. Never installs anything when the session is not on a terminal.
#pragma once

#include <cstdio>

namespace tessaline {

// Catches SIGINT for the session's time; the old handling comes back after.
class SessionInterrupts {
public:
    SessionInterrupts();
    ~SessionInterrupts();
    SessionInterrupts(const SessionInterrupts&) = delete;
    SessionInterrupts& operator=(const SessionInterrupts&) = delete;

    // Before each prompt: the last call is over, and a Ctrl-C that came
    // during it is forgotten.
    void beforePrompt();
    // Whether the line readline answered was dropped by Ctrl-C.
    bool lineDropped() const;

    // A call starts: from now to the next prompt a second Ctrl-C ends the program.
    void callStarts();
};

// The key reader libedit calls (rl_getc_function): a character, or -1 at the end of input.
int readKey(FILE* in);

} // namespace tessaline
