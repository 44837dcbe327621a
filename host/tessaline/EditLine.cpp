// Loading libedit by its run-time name, once for the process.
#include "EditLine.h"

#include "Session.h"

#include <dlfcn.h>

#include <string>

namespace tessaline {

namespace {

constexpr const char* kEditLineLibrary = "libedit.so.2";

struct Loaded {
    EditLine calls;
    std::string failure; // empty when every name was found
};

template <typename Slot> void resolve(void* library, const char* name, Slot& slot, std::string& failure) {
    slot = reinterpret_cast<Slot>(::dlsym(library, name));
    if (slot == nullptr && failure.empty()) failure = std::string(kEditLineLibrary) + " has no " + name;
}

Loaded load() {
    Loaded loaded;
    void* library = ::dlopen(kEditLineLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        loaded.failure = reason != nullptr ? reason : std::string(kEditLineLibrary) + " cannot be loaded";
        return loaded;
    }
    EditLine& e = loaded.calls;
    std::string& failure = loaded.failure;
    resolve(library, "readline", e.readline, failure);
    resolve(library, "add_history", e.addHistory, failure);
    resolve(library, "using_history", e.usingHistory, failure);
    resolve(library, "rl_completion_matches", e.completionMatches, failure);
    resolve(library, "rl_readline_name", e.readlineName, failure);
    resolve(library, "rl_line_buffer", e.lineBuffer, failure);
    resolve(library, "rl_basic_word_break_characters", e.basicWordBreaks, failure);
    resolve(library, "rl_completer_word_break_characters", e.completerWordBreaks, failure);
    resolve(library, "rl_attempted_completion_function", e.attemptedCompletion, failure);
    resolve(library, "rl_attempted_completion_over", e.attemptedCompletionOver, failure);
    resolve(library, "rl_completion_append_character", e.completionAppendCharacter, failure);
    resolve(library, "rl_catch_signals", e.catchSignals, failure);
    resolve(library, "rl_getc_function", e.getcFunction, failure);
    return loaded;
}

} // namespace

const EditLine& editLine() {
    static const Loaded loaded = load();
    if (!loaded.failure.empty()) {
        throw UsageError("the interactive session needs libedit (package libedit2): " + loaded.failure);
    }
    return loaded.calls;
}

} // namespace tessaline
