// Starting a program that may outlive the call, and the host: the document
// opener, which can run the application it opens until the user quits it.
// The program runs in a session of its own, with its standard streams on
// /dev/null, no descriptor of the host, nothing blocked and every signal at
// its default; it is not the host's child, so no process of the host's, and
// no fork of it, is left holding anything or waiting to be reaped.
#pragma once

#include "platform/core/Status.h"

#include <chrono>
#include <string>
#include <vector>

namespace platform {

struct DetachedLaunch {
    bool answered = false; // it ended within the time given
    int exitStatus = -1;   // when answered: its exit status (126 or 127 when it could not be run)
};

// Starts `program` (a full path) with `arguments` and the host's environment,
// and waits at most `answerWait` for it to end. A program still running then
// is left to go on by itself.
// A failure when it could not be started.
Result<DetachedLaunch> launchDetached(const std::string& program, const std::vector<std::string>& arguments,
                                      std::chrono::milliseconds answerWait);

} // namespace platform
