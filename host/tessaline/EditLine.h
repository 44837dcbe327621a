// libedit's readline interface, loaded when a session starts rather than with
// the program: only the session edits lines, and every other verb would pay for
// mapping libedit and the libraries it brings at each start. Its calls and the
// addresses of its settings; never unloads what it loaded.
#pragma once

#include <editline/readline.h>

namespace tessaline {

struct EditLine {
    decltype(&::readline) readline = nullptr;
    decltype(&::add_history) addHistory = nullptr;
    decltype(&::using_history) usingHistory = nullptr;
    decltype(&::rl_completion_matches) completionMatches = nullptr;
    // The library's own variables, by address.
    decltype(&::rl_readline_name) readlineName = nullptr;
    decltype(&::rl_line_buffer) lineBuffer = nullptr;
    decltype(&::rl_basic_word_break_characters) basicWordBreaks = nullptr;
    decltype(&::rl_completer_word_break_characters) completerWordBreaks = nullptr;
    decltype(&::rl_attempted_completion_function) attemptedCompletion = nullptr;
    decltype(&::rl_attempted_completion_over) attemptedCompletionOver = nullptr;
    decltype(&::rl_completion_append_character) completionAppendCharacter = nullptr;
    decltype(&::rl_catch_signals) catchSignals = nullptr;
    decltype(&::rl_getc_function) getcFunction = nullptr;
};

// The library, loaded at the first call; a UsageError that names the library,
// its package and the loader's reason when it cannot be loaded or lacks a name.
const EditLine& editLine();

} // namespace tessaline
