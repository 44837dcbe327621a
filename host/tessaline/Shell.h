// The interactive session of `tessaline` on a terminal: calls in the syntax of
// `tessaline run`, one a line, with line editing, history and completion of
// function names (libedit), and the commands help, list, describe NAME and quit.
// A call is checked against the registrations before it runs, as in a script.
// Lines that call a function taking a password never reach the history file.
// With --json, every line it writes on standard output is a JSON object.
#pragma once

#include "Session.h"

#include <iosfwd>
#include <string>

namespace tessaline {

// Runs the session until end of input or "quit"; answers the exit status.
int runShell(Session& session, std::ostream& out, std::ostream& err);

// The history file: $XDG_STATE_HOME/tessaline/history, else
// ~/.local/state/tessaline/history; empty when neither can be named.
std::string historyPath();

} // namespace tessaline
